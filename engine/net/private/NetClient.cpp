#include "NetMessages.h"

#include <cmath>

const FNetStats FNetClient::EmptyStats;

namespace
{
// One decoded property of an open or update message, held until the whole message has decoded.
struct FReceivedProperty
{
	const FProperty* Property;
	FNetValue Value;
};

// Reads "count, then (index, value) per property" for Class. False when the bytes do not hold it.
bool ReadProperties(FNetReader& Reader, const UClass* Class, const INetObjectMap& Objects, std::vector<FReceivedProperty>& Out)
{
	const std::vector<FNetReplicatedProperty>& Properties = GetNetReplicatedProperties(Class);
	uint16 Num;
	if (!Reader.ReadUInt16(Num) || Num > Properties.size())
	{
		return false;
	}
	Out.reserve(Num);
	for (uint16 Entry = 0; Entry < Num; ++Entry)
	{
		uint16 Index;
		if (!Reader.ReadUInt16(Index) || Index >= Properties.size())
		{
			return false;
		}
		const FProperty* Property = Properties[Index].Property;
		Out.push_back({Property, FNetValue(*Property->Type)});
		if (!NetSerialize::ReadValue(Reader, *Property->Type, Out.back().Value.Get(), &Objects))
		{
			return false;
		}
	}
	return true;
}

void ApplyProperties(UObject& Object, const std::vector<FReceivedProperty>& Received)
{
	for (const FReceivedProperty& Entry : Received)
	{
		Entry.Property->Type->Copy(Entry.Property->ContainerPtrToValuePtr(&Object), Entry.Value.Get());
	}
}

// One component's block of a component section, still undecoded: only the actor's copy tells which
// class its properties are of.
struct FComponentBlock
{
	uint16 Index = 0;
	std::string Name;
	const uint8* Data = nullptr;
	size_t Num = 0;
};

// Reads the component section to the end of the message. False when the bytes do not hold it.
bool ReadComponentSection(FNetReader& Reader, std::vector<FComponentBlock>& Out)
{
	uint16 Num;
	if (!Reader.ReadUInt16(Num))
	{
		return false;
	}
	for (uint16 Entry = 0; Entry < Num; ++Entry)
	{
		FComponentBlock Block;
		uint32 Length;
		if (!Reader.ReadUInt16(Block.Index) || !Reader.ReadString(Block.Name) || !Reader.ReadUInt32(Length) || !Reader.ReadBytes(Length, Block.Data))
		{
			return false;
		}
		Block.Num = Length;
		Out.push_back(std::move(Block));
	}
	return Reader.AtEnd();
}

// Writes each block into the component of Actor it names. A block whose component this copy does
// not have (or has under another index or name), or whose bytes do not decode for it, is dropped
// with a log line and the others still apply. Returns false when a block did not decode.
bool ApplyComponentSection(AActor& Actor, const std::vector<FComponentBlock>& Blocks, const INetObjectMap& Objects)
{
	bool bAllDecoded = true;
	for (const FComponentBlock& Block : Blocks)
	{
		std::string Problem;
		UActorComponent* Component = NetMessages::FindReplicatedComponent(Actor, Block.Index, Block.Name, Problem);
		if (!Component)
		{
			UE_LOG(LogNet, Warning, "Component properties dropped: {}", Problem);
			continue;
		}
		FNetReader BlockReader(Block.Data, Block.Num);
		std::vector<FReceivedProperty> Received;
		if (!ReadProperties(BlockReader, Component->GetClass(), Objects, Received) || !BlockReader.AtEnd())
		{
			UE_LOG(LogNet, Warning, "Properties of component \"{}\" of {} dropped: {} bytes that do not decode", Block.Name, Actor.GetName(),
				Block.Num);
			bAllDecoded = false;
			continue;
		}
		ApplyProperties(*Component, Received);
	}
	return bAllDecoded;
}
}

FNetClient::FNetClient(UWorld& InWorld) : World(InWorld), WorldRef(&InWorld)
{
	check(!World.NetDriver);
	World.NetDriver = this;
}

FNetClient::~FNetClient()
{
	if (UWorld* Live = WorldRef.Get(); Live && Live->NetDriver == this)
	{
		Live->NetDriver = nullptr;
	}
}

void FNetClient::Connect(std::shared_ptr<FNetLink> InLink)
{
	Link = std::move(InLink);
	Endpoint = std::make_unique<FNetEndpoint>(Link->ToServer, Link->ToClient);
}

AActor* FNetClient::FindActor(uint32 NetId) const
{
	const auto It = ActorsByNetId.find(NetId);
	return It != ActorsByNetId.end() ? It->second.Get() : nullptr;
}

uint32 FNetClient::GetNetId(const AActor* Actor) const
{
	// The id is checked against the live actor: a freed actor's address may come back as another's.
	const auto It = NetIdsByActor.find(Actor);
	return It != NetIdsByActor.end() && FindActor(It->second) == Actor ? It->second : 0;
}

uint32 FNetClient::GetNetIdForObject(const UObject* Object) const
{
	const AActor* Actor = Cast<AActor>(Object);
	return Actor ? GetNetId(Actor) : 0;
}

UObject* FNetClient::GetObjectForNetId(uint32 NetId) const
{
	return FindActor(NetId);
}

bool FNetClient::IsOwnedByConnection(const AActor* Actor) const
{
	return NetMessages::IsInOwnerChain(Actor, ConnectionOwner.Get());
}

void FNetClient::TickDispatch()
{
	if (!Endpoint)
	{
		return;
	}
	Inbox.clear();
	Endpoint->Receive(Inbox);
	std::vector<std::vector<uint8>> Messages = std::move(Inbox);
	for (const std::vector<uint8>& Message : Messages)
	{
		HandleMessage(Message);
	}
	if (Endpoint->HasTimedOut())
	{
		UE_LOG(LogNet, Warning, "Connection to the server closed: nothing heard from it for {} s; {} unacknowledged messages dropped",
			Link->ToServer.GetSettings().TimeoutSeconds, Endpoint->NumUnacked());
		Endpoint->Close();
	}
}

void FNetClient::TickFlush()
{
	if (Endpoint)
	{
		Endpoint->Flush();
	}
}

bool FNetClient::ProcessRemoteFunction(AActor* Actor, const FFunction* Function, void* Parms)
{
	// An actor that exists only here is its own authority: its remote functions run here.
	if (!Actor || !Function || Actor->HasAuthority() || !Function->HasAnyFunctionFlags(FUNC_NetServer))
	{
		return false;
	}
	const uint32 NetId = GetNetId(Actor);
	if (NetId == 0 || !IsConnected())
	{
		UE_LOG(LogNet, Log, "Server function {} on {} dropped: the actor has no channel", Function->Name.ToString(), Actor->GetName());
		return true;
	}
	if (!IsOwnedByConnection(Actor))
	{
		if (NoteUnownedCall(NetId, -1, Function->Name))
		{
			UE_LOG(LogNet, Warning, "Server function {} on {} dropped: this client does not own the actor (logged once)",
				Function->Name.ToString(), Actor->GetName());
		}
		return true;
	}
	std::vector<uint8> Message = NetMessages::WriteRemoteCall(NetId, *Function, Parms, *this);
	if (Message.empty())
	{
		UE_LOG(LogNet, Warning, "Server function {} on {} dropped: a parameter is not finite or not a unit normal", Function->Name.ToString(), Actor->GetName());
		return true;
	}
	Endpoint->Send(std::move(Message), Function->HasAnyFunctionFlags(FUNC_NetReliable));
	return true;
}

bool FNetClient::ProcessComponentRemoteFunction(UActorComponent* Component, const FFunction* Function, void* Parms)
{
	AActor* Actor = Component ? Component->GetOwner() : nullptr;
	// As for actors: a component of an actor that exists only here runs its remote functions here,
	// and multicasts called on a client run here only.
	if (!Actor || !Function || Actor->HasAuthority() || !Function->HasAnyFunctionFlags(FUNC_NetServer))
	{
		return false;
	}
	const uint32 NetId = GetNetId(Actor);
	const int32 ComponentIndex = NetMessages::FindComponentIndex(*Actor, Component);
	if (NetId == 0 || !IsConnected())
	{
		UE_LOG(LogNet, Log, "Server function {} on component {} of {} dropped: the actor has no channel", Function->Name.ToString(),
			Component->GetName(), Actor->GetName());
		return true;
	}
	if (!Component->GetIsReplicated() || ComponentIndex < 0)
	{
		UE_LOG(LogNet, Warning, "Server function {} on component {} of {} dropped: the component does not replicate",
			Function->Name.ToString(), Component->GetName(), Actor->GetName());
		return true;
	}
	if (!IsOwnedByConnection(Actor))
	{
		if (NoteUnownedCall(NetId, ComponentIndex, Function->Name))
		{
			UE_LOG(LogNet, Warning, "Server function {} on component {} of {} dropped: this client does not own the actor (logged once)",
				Function->Name.ToString(), Component->GetName(), Actor->GetName());
		}
		return true;
	}
	std::vector<uint8> Message = NetMessages::WriteComponentRemoteCall(NetId, *Component, uint16(ComponentIndex), *Function, Parms, *this);
	if (Message.empty())
	{
		UE_LOG(LogNet, Warning, "Server function {} on component {} of {} dropped: a parameter is not finite or not a unit normal", Function->Name.ToString(),
			Component->GetName(), Actor->GetName());
		return true;
	}
	Endpoint->Send(std::move(Message), Function->HasAnyFunctionFlags(FUNC_NetReliable));
	return true;
}

void FNetClient::NotifyActorDestroyed(AActor* Actor)
{
	if (const uint32 NetId = GetNetId(Actor))
	{
		ActorsByNetId.erase(NetId);
		NetIdsByActor.erase(Actor);
	}
}

void FNetClient::NotifyActorSpawning(AActor* Actor)
{
	// The level's replicated actors are the server's here: this client's copies of them play as
	// proxies from the start, not as authorities of their own until their channels open.
	if (Actor && Actor->bNetStartup && Actor->bReplicates && Actor->HasAuthority() && GetNetId(Actor) == 0)
	{
		Actor->SetRoles(ROLE_SimulatedProxy, ROLE_Authority);
	}
}

bool FNetClient::NoteUnownedCall(uint32 NetId, int32 ComponentIndex, FName Function)
{
	// Every copy of a barrel with client-side aim sends its aim while the trigger is held, and only
	// the owner's goes: a line per frame from each other client would bury everything else.
	return UnownedCallsLogged.insert(fmt::format("{}/{}/{}", NetId, ComponentIndex, Function.ToString())).second;
}

AActor* FNetClient::FindStartupActor(const std::string& Name, const UClass* Class) const
{
	for (AActor* Candidate : World.GetActors())
	{
		// Only a replicated actor of the level is the server's: the client's own (its ground, its
		// walls) never is, whatever a channel names.
		if (Candidate->bNetStartup && Candidate->bReplicates && Candidate->GetClass() == Class && Candidate->GetName() == Name
			&& GetNetId(Candidate) == 0)
		{
			return Candidate;
		}
	}
	return nullptr;
}

void FNetClient::NoteMalformed(const char* What, size_t Bytes)
{
	if (Endpoint)
	{
		++Endpoint->GetMutableStats().Malformed;
	}
	UE_LOG(LogNet, Warning, "Dropped {} of {} bytes from the server: it does not decode", What, Bytes);
}

void FNetClient::HandleMessage(const std::vector<uint8>& Message)
{
	FNetReader Reader(Message);
	uint8 Kind;
	if (!Reader.ReadByte(Kind))
	{
		NoteMalformed("an empty message", 0);
		return;
	}
	switch (ENetMessageKind(Kind))
	{
	case ENetMessageKind::Open:
		HandleOpen(Reader);
		return;
	case ENetMessageKind::PropertyUpdate:
		HandlePropertyUpdate(Reader);
		return;
	case ENetMessageKind::RpcReliable:
	case ENetMessageKind::RpcUnreliable:
		HandleMulticast(Reader);
		return;
	case ENetMessageKind::ComponentRpcReliable:
	case ENetMessageKind::ComponentRpcUnreliable:
		HandleComponentMulticast(Reader);
		return;
	case ENetMessageKind::Close:
		HandleClose(Reader);
		return;
	case ENetMessageKind::Ack:
	case ENetMessageKind::Num:
		break;
	}
	NoteMalformed("a message of unknown kind", Message.size());
}

void FNetClient::HandleOpen(FNetReader& Reader)
{
	const size_t Bytes = Reader.Remaining() + 1;
	uint32 NetId;
	std::string ClassPath;
	uint32 OwnerNetId;
	uint8 Flags;
	FVector SharedLocation;
	FQuat Rotation;
	FVector Scale;
	std::string StartupName;
	if (!Reader.ReadUInt32(NetId) || !Reader.ReadString(ClassPath) || !Reader.ReadUInt32(OwnerNetId) || !Reader.ReadByte(Flags)
		|| ((Flags & NetMessages::OpenFlagStartup) && !Reader.ReadString(StartupName))
		|| !Reader.ReadFloat(SharedLocation.X) || !Reader.ReadFloat(SharedLocation.Y) || !Reader.ReadFloat(SharedLocation.Z)
		|| !Reader.ReadFloat(Rotation.X) || !Reader.ReadFloat(Rotation.Y) || !Reader.ReadFloat(Rotation.Z) || !Reader.ReadFloat(Rotation.W)
		|| !Reader.ReadFloat(Scale.X) || !Reader.ReadFloat(Scale.Y) || !Reader.ReadFloat(Scale.Z))
	{
		NoteMalformed("a channel open", Bytes);
		return;
	}
	if (NetId == 0 || (Flags & ~NetMessages::OpenFlagsKnown) != 0 || ((Flags & NetMessages::OpenFlagStartup) && StartupName.empty())
		|| !NetMessages::IsFinite(SharedLocation) || !NetMessages::IsFinite(Scale)
		|| !std::isfinite(Rotation.X) || !std::isfinite(Rotation.Y) || !std::isfinite(Rotation.Z) || !std::isfinite(Rotation.W))
	{
		NoteMalformed("a channel open with a bad id, flags, name or transform", Bytes);
		return;
	}
	if (ActorsByNetId.contains(NetId))
	{
		NoteMalformed("a channel open for an id already open", Bytes);
		return;
	}
	UClass* Class = FReflectionRegistry::Get().FindClass(ClassPath);
	if (!Class || !Class->IsChildOf(AActor::StaticClass()) || Class->HasAnyClassFlags(CLASS_Abstract))
	{
		UE_LOG(LogNet, Warning, "Channel open {} dropped: \"{}\" names no actor class", NetId, ClassPath);
		if (Endpoint)
		{
			++Endpoint->GetMutableStats().Malformed;
		}
		return;
	}
	std::vector<FReceivedProperty> Received;
	std::vector<FComponentBlock> Components;
	if (!ReadProperties(Reader, Class, *this, Received) || !ReadComponentSection(Reader, Components))
	{
		NoteMalformed("a channel open whose properties", Bytes);
		return;
	}

	const FVector Location = UGameplayStatics::RebaseZeroOriginOntoLocal(&World, SharedLocation);
	const FTransform Transform(Rotation, Location, Scale);
	// An actor of the level is already here, built with the level and playing since it began: it
	// takes the server's state from here on, where a spawned copy would have started.
	AActor* Actor = (Flags & NetMessages::OpenFlagStartup) ? FindStartupActor(StartupName, Class) : nullptr;
	const bool bOfLevel = Actor != nullptr;
	if (bOfLevel)
	{
		Actor->SetActorTransform(Transform, false, nullptr, ETeleportType::TeleportPhysics);
	}
	else
	{
		if (Flags & NetMessages::OpenFlagStartup)
		{
			UE_LOG(LogNet, Warning, "Channel open {}: this level has no free actor {} of class {}; spawning a copy with its class's components only",
				NetId, StartupName, ClassPath);
		}
		Actor = World.SpawnActorDeferred<AActor>(Class, Transform);
		if (!Actor)
		{
			UE_LOG(LogNet, Warning, "Channel open {} dropped: the world could not spawn {}", NetId, ClassPath);
			return;
		}
	}
	Actor->SetRoles((Flags & NetMessages::OpenFlagAutonomous) ? ROLE_AutonomousProxy : ROLE_SimulatedProxy, ROLE_Authority);
	ApplyProperties(*Actor, Received);
	// The components of construction exist once the actor is constructed; they too have their
	// initial state before begin-play.
	if (!ApplyComponentSection(*Actor, Components, *this))
	{
		NoteMalformed("component properties of a channel open", Bytes);
	}
	Actor->SetOwner(FindActor(OwnerNetId));
	// Known before begin-play runs, so that calls made from it reach the server.
	ActorsByNetId.emplace(NetId, TWeakObjectPtr<AActor>(Actor));
	// Replaces what a freed actor at the same address may have left.
	NetIdsByActor.insert_or_assign(Actor, NetId);
	if (Flags & NetMessages::OpenFlagConnectionOwner)
	{
		ConnectionOwner = Actor;
	}
	if (!bOfLevel)
	{
		UGameplayStatics::FinishSpawningActor(Actor, Transform);
	}
}

void FNetClient::HandlePropertyUpdate(FNetReader& Reader)
{
	const size_t Bytes = Reader.Remaining() + 1;
	uint32 NetId;
	if (!Reader.ReadUInt32(NetId))
	{
		NoteMalformed("a property update", Bytes);
		return;
	}
	AActor* Actor = FindActor(NetId);
	if (!Actor)
	{
		// Also the case after this client destroyed its copy itself.
		UE_LOG(LogNet, Log, "Property update for unknown actor {} dropped", NetId);
		return;
	}
	std::vector<FReceivedProperty> Received;
	std::vector<FComponentBlock> Components;
	if (!ReadProperties(Reader, Actor->GetClass(), *this, Received) || !ReadComponentSection(Reader, Components))
	{
		NoteMalformed("a property update", Bytes);
		return;
	}
	ApplyProperties(*Actor, Received);
	if (!ApplyComponentSection(*Actor, Components, *this))
	{
		NoteMalformed("component properties of a property update", Bytes);
	}
}

void FNetClient::HandleMulticast(FNetReader& Reader)
{
	const size_t Bytes = Reader.Remaining() + 1;
	uint32 NetId;
	uint16 RPCId;
	if (!Reader.ReadUInt32(NetId) || !Reader.ReadUInt16(RPCId))
	{
		NoteMalformed("a remote call", Bytes);
		return;
	}
	AActor* Actor = FindActor(NetId);
	if (!Actor)
	{
		UE_LOG(LogNet, Log, "Remote call {} for unknown actor {} dropped", RPCId, NetId);
		return;
	}
	const FFunction* Function = NetMessages::FindRemoteFunction(Actor->GetClass(), RPCId);
	if (!Function || !Function->HasAnyFunctionFlags(FUNC_NetMulticast))
	{
		NoteMalformed("a remote call that names no multicast of the actor", Bytes);
		return;
	}
	FFunctionParms Parms(*Function);
	if (!NetMessages::ReadParms(Reader, *Function, Parms.Data(), *this))
	{
		NoteMalformed("a remote call whose parameters", Bytes);
		return;
	}
	if (Function->Invoke)
	{
		Function->Invoke(Actor, Parms.Data());
	}
}

void FNetClient::HandleComponentMulticast(FNetReader& Reader)
{
	const size_t Bytes = Reader.Remaining() + 1;
	uint32 NetId;
	uint16 ComponentIndex;
	std::string ComponentName;
	uint16 RPCId;
	if (!Reader.ReadUInt32(NetId) || !Reader.ReadUInt16(ComponentIndex) || !Reader.ReadString(ComponentName) || !Reader.ReadUInt16(RPCId))
	{
		NoteMalformed("a component remote call", Bytes);
		return;
	}
	AActor* Actor = FindActor(NetId);
	if (!Actor)
	{
		UE_LOG(LogNet, Log, "Remote call {} for component \"{}\" of unknown actor {} dropped", RPCId, ComponentName, NetId);
		return;
	}
	std::string Problem;
	UActorComponent* Component = NetMessages::FindReplicatedComponent(*Actor, ComponentIndex, ComponentName, Problem);
	if (!Component)
	{
		UE_LOG(LogNet, Warning, "Remote call {} dropped: {}", RPCId, Problem);
		return;
	}
	const FFunction* Function = NetMessages::FindRemoteFunction(Component->GetClass(), RPCId);
	if (!Function || !Function->HasAnyFunctionFlags(FUNC_NetMulticast))
	{
		NoteMalformed("a component remote call that names no multicast of the component", Bytes);
		return;
	}
	FFunctionParms Parms(*Function);
	if (!NetMessages::ReadParms(Reader, *Function, Parms.Data(), *this))
	{
		NoteMalformed("a component remote call whose parameters", Bytes);
		return;
	}
	if (Function->Invoke)
	{
		Function->Invoke(Component, Parms.Data());
	}
}

void FNetClient::HandleClose(FNetReader& Reader)
{
	const size_t Bytes = Reader.Remaining() + 1;
	uint32 NetId;
	if (!Reader.ReadUInt32(NetId) || !Reader.AtEnd())
	{
		NoteMalformed("a channel close", Bytes);
		return;
	}
	AActor* Actor = FindActor(NetId);
	ActorsByNetId.erase(NetId);
	if (!Actor)
	{
		UE_LOG(LogNet, Log, "Channel close for unknown actor {} dropped", NetId);
		return;
	}
	NetIdsByActor.erase(Actor);
	World.DestroyActor(Actor);
}
