/*
 * Builds the messages that carry remote function calls, helps take them apart again, and keeps a
 * per-class list of replicated properties. A call is written as a short header followed by its
 * parameters. For the receiving end there is a lookup of the function by id, a lookup of the
 * component by index and name, a parameter reader and a validation step that works on the
 * parameters once they are read. WriteParms and ReadParms walk Function.Params in the same order
 * and both skip the return value, so a change to one needs the same change in the other. The
 * property lists are shared state, guarded by CacheMutex.
 */
#include "NetMessages.h"

#include <cmath>
#include <mutex>

FNetLink::FNetLink(const FNetClock& Clock, const FNetLinkSettings& Settings) : ToClient(Clock, Settings), ToServer(Clock, Settings)
{
	// Each direction draws its own losses: the same seed both ways would lose a packet and its ack
	// together.
	FNetLinkSettings Upstream = Settings;
	// The arithmetic is done in uint32 because it wraps there, while a signed overflow would be
	// undefined. Seed 0 becomes 1, and seed 1 becomes 2654435762, stored as -1640531534. No seed
	// maps to itself: that would need an even product to equal -1 modulo 2^32, which is odd.
	Upstream.Seed = int32(uint32(Settings.Seed) * 2654435761u + 1u);
	ToServer.SetSettings(Upstream);
}

namespace
{
std::mutex CacheMutex;
std::unordered_map<const UClass*, std::vector<FNetReplicatedProperty>> PropertyCache;
}

// The first call for a class builds its list from the default object, and later calls return the
// stored one. The reference outlives the lock: inserting other classes does not move an
// unordered_map's elements, but removing this class ends it, so callers should not keep it past
// the class.
const std::vector<FNetReplicatedProperty>& GetNetReplicatedProperties(const UClass* Class)
{
	// Keyed by address, so an entry must go with its class: a content class freed with a map and a
	// new one allocated in its place would otherwise be written with the old class's properties.
	static const bool bHooked = [] {
		// Registered once, through the static initialiser, and before the lock below is taken. The
		// handler takes CacheMutex itself, so a class must not be removed by a thread that already
		// holds it.
		FReflectionRegistry::Get().AddClassRemovedHandler([](const UClass* Removed) {
			std::lock_guard Lock(CacheMutex);
			PropertyCache.erase(Removed);
		});
		return true;
	}();
	(void)bHooked;
	std::lock_guard Lock(CacheMutex);
	if (const auto It = PropertyCache.find(Class); It != PropertyCache.end())
	{
		return It->second;
	}
	// The entry is created before it is filled, so a null class, or one that is neither an actor
	// nor a component, is cached with an empty list. The mutex is not recursive and stays held
	// through GetLifetimeReplicatedProps, which therefore must not call back into this function.
	std::vector<FNetReplicatedProperty>& Out = PropertyCache[Class];
	std::vector<FLifetimeProperty> Lifetime;
	if (Class && Class->IsChildOf(AActor::StaticClass()))
	{
		Class->GetDefaultObject<AActor>()->GetLifetimeReplicatedProps(Lifetime);
	}
	else if (Class && Class->IsChildOf(UActorComponent::StaticClass()))
	{
		Class->GetDefaultObject<UActorComponent>()->GetLifetimeReplicatedProps(Lifetime);
	}
	// Each end sets its own roles: the server's would make every copy an authority.
	const FProperty* Role = AActor::StaticClass()->FindPropertyByName(FName("Role"));
	const FProperty* RemoteRole = AActor::StaticClass()->FindPropertyByName(FName("RemoteRole"));
	for (const FLifetimeProperty& Entry : Lifetime)
	{
		if (!ensure(Entry.Property) || Entry.Property == Role || Entry.Property == RemoteRole)
		{
			continue;
		}
		Out.push_back({Entry.Property, Entry.Condition});
	}
	check(Out.size() < 0xFFFF);
	return Out;
}

const FFunction* NetMessages::FindRemoteFunction(const UClass* Class, uint32 RPCId)
{
	// Searches from Class towards its root, so if two classes of the chain used the same id, the
	// most derived one would win.
	for (const UClass* Search = Class; Search; Search = Search->GetSuperClass())
	{
		for (const auto& Function : Search->GetOwnFunctions())
		{
			// The sign is tested before the cast: an id of -1 would turn into 4294967295 and could
			// match a request for that number.
			if (Function->HasAnyFunctionFlags(FUNC_Net) && Function->RPCId >= 0 && uint32(Function->RPCId) == RPCId)
			{
				return Function.get();
			}
		}
	}
	return nullptr;
}

namespace
{
void WriteParms(FNetWriter& Writer, const FFunction& Function, const void* Parms, const INetObjectMap& Objects)
{
	for (const FProperty& Param : Function.Params)
	{
		if (!Param.HasAnyPropertyFlags(CPF_ReturnParm))
		{
			NetSerialize::WriteValue(Writer, *Param.Type, Param.ContainerPtrToValuePtr(Parms), &Objects);
		}
	}
}
}

std::vector<uint8> NetMessages::WriteRemoteCall(uint32 NetId, const FFunction& Function, const void* Parms, const INetObjectMap& Objects)
{
	FNetWriter Writer;
	Writer.WriteByte(uint8(Function.HasAnyFunctionFlags(FUNC_NetReliable) ? ENetMessageKind::RpcReliable : ENetMessageKind::RpcUnreliable));
	Writer.WriteUInt32(NetId);
	// RPCId has to lie between 0 and 65535 here, since the cast keeps only the low 16 bits.
	Writer.WriteUInt16(uint16(Function.RPCId));
	WriteParms(Writer, Function, Parms, Objects);
	// The kind byte is written in every case, so a real message is never empty and an empty vector
	// can only mean that it must not be sent.
	return Writer.HasUnsendable() ? std::vector<uint8>() : Writer.Release();
}

std::vector<uint8> NetMessages::WriteComponentRemoteCall(uint32 NetId, const UActorComponent& Component, uint16 ComponentIndex,
	const FFunction& Function, const void* Parms, const INetObjectMap& Objects)
{
	FNetWriter Writer;
	Writer.WriteByte(uint8(Function.HasAnyFunctionFlags(FUNC_NetReliable) ? ENetMessageKind::ComponentRpcReliable
																		  : ENetMessageKind::ComponentRpcUnreliable));
	Writer.WriteUInt32(NetId);
	Writer.WriteUInt16(ComponentIndex);
	// The name travels beside the index so that FindReplicatedComponent can tell when the two ends
	// disagree about what the index stands for.
	Writer.WriteString(Component.GetName());
	Writer.WriteUInt16(uint16(Function.RPCId));
	WriteParms(Writer, Function, Parms, Objects);
	return Writer.HasUnsendable() ? std::vector<uint8>() : Writer.Release();
}

int32 NetMessages::FindComponentIndex(const AActor& Actor, const UActorComponent* Component)
{
	const std::vector<TObjectPtr<UActorComponent>>& Components = Actor.GetComponents();
	// The last index that can be returned is 65534, which fits the uint16 on the wire. The int32
	// result leaves -1 free to mean not found.
	for (size_t Index = 0; Index < Components.size() && Index < MaxComponentIndex; ++Index)
	{
		if (Components[Index].Get() == Component)
		{
			return int32(Index);
		}
	}
	return -1;
}

UActorComponent* NetMessages::FindReplicatedComponent(const AActor& Actor, uint32 Index, const std::string& Name, std::string& OutProblem)
{
	// Both ends build the components of construction in the same order under the same names; the
	// name catches an index that has come to mean another component (one was added or destroyed on
	// one end only).
	const std::vector<TObjectPtr<UActorComponent>>& Components = Actor.GetComponents();
	// An index past the end becomes null here, so it shares the failure path and the message of an
	// empty slot.
	UActorComponent* Component = Index < Components.size() ? Components[Index].Get() : nullptr;
	if (!IsValid(Component))
	{
		OutProblem = fmt::format("{} has no component {} (\"{}\")", Actor.GetName(), Index, Name);
		return nullptr;
	}
	if (Component->GetName() != Name)
	{
		OutProblem = fmt::format("component {} of {} is \"{}\", not \"{}\"", Index, Actor.GetName(), Component->GetName(), Name);
		return nullptr;
	}
	if (!Component->GetIsReplicated())
	{
		OutProblem = fmt::format("component \"{}\" of {} does not replicate here", Name, Actor.GetName());
		return nullptr;
	}
	return Component;
}

bool NetMessages::ReadParms(FNetReader& Reader, const FFunction& Function, void* Parms, const INetObjectMap& Objects)
{
	for (const FProperty& Param : Function.Params)
	{
		// Parms must already hold constructed values, because ReadValue assigns into them. After a
		// failure the parameters before the bad one have been overwritten, so the frame should not
		// be used for a call.
		if (!Param.HasAnyPropertyFlags(CPF_ReturnParm) && !NetSerialize::ReadValue(Reader, *Param.Type, Param.ContainerPtrToValuePtr(Parms), &Objects))
		{
			return false;
		}
	}
	// A function with a single int32 parameter needs exactly 4 bytes left in the reader; with 5
	// the value is read but the result is still false.
	return Reader.AtEnd();
}

bool NetMessages::ValidateServerCall(UObject& Target, const FFunction& Function, void* Parms)
{
	// For a function named ServerMove this looks up ServerMove_Validate on the target's own class.
	const FFunction* Validate = Target.GetClass()->FindFunctionByName(FName(Function.Name.ToString() + "_Validate"));
	if (!Validate || !Validate->Invoke)
	{
		return true;
	}
	const FProperty* Result = Validate->GetReturnProperty();
	if (!ensure(Result && Result->Type->Kind == EPropertyKind::Bool))
	{
		return true;
	}
	// The validation takes the call's parameters, in the same order and of the same types.
	FFunctionParms ValidateParms(*Validate);
	size_t Next = 0;
	for (const FProperty& Param : Validate->Params)
	{
		if (Param.HasAnyPropertyFlags(CPF_ReturnParm))
		{
			continue;
		}
		// The return value may sit at any position in either list, so each side skips its own.
		// Next then points at the parameter of Function that pairs with Param.
		while (Next < Function.Params.size() && Function.Params[Next].HasAnyPropertyFlags(CPF_ReturnParm))
		{
			++Next;
		}
		// Types are compared by identity, not by structure, and before the copy: Param.Type->Copy
		// on a value of another type would misread its memory.
		if (!ensure(Next < Function.Params.size() && Function.Params[Next].Type == Param.Type))
		{
			return false;
		}
		// The validation gets its own copy of each argument in a separate frame, so changing a
		// parameter there does not alter the one in Parms.
		Param.Type->Copy(Param.ContainerPtrToValuePtr(ValidateParms.Data()), Function.Params[Next].ContainerPtrToValuePtr(Parms));
		++Next;
	}
	Validate->Invoke(&Target, ValidateParms.Data());
	// The result lives inside ValidateParms and has to be read before that frame is destroyed at
	// the end of this function.
	return *Result->ValuePtr<bool>(ValidateParms.Data());
}

bool NetMessages::IsFinite(const FVector& V)
{
	return std::isfinite(V.X) && std::isfinite(V.Y) && std::isfinite(V.Z);
}

bool NetMessages::IsFinite(const FQuat& Q)
{
	return std::isfinite(Q.X) && std::isfinite(Q.Y) && std::isfinite(Q.Z) && std::isfinite(Q.W);
}
