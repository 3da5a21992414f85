#pragma once

#include "NetDriver.h"

// Layout of the messages (after the kind byte):
//   Open:           net id, class path, owner net id, flags, the actor's name when it is one of
//                   the level's (OpenFlagStartup), location (shared coordinates),
//                   rotation (quaternion), scale, property count, then (index, value) per property,
//                   then the component section.
//   PropertyUpdate: net id, property count, then (index, value) per property, then the component
//                   section.
//   Rpc*:           net id, remote-call id (uint16), then every parameter but the return value.
//   ComponentRpc*:  net id, component index (uint16), component name, remote-call id (uint16), then
//                   every parameter but the return value.
//   Close:          net id.
// Component section: a count (uint16), then per replicated component with something to send: its
// index among the actor's owned components (uint16), its name, the length of its block (uint32) and
// the block: property count, then (index, value) per property of the component's class. The length
// lets a receiver that cannot place the component skip it and still apply the rest.
// A message must be read to its last byte: trailing bytes mean it is not what it claims to be.
namespace NetMessages
{
/// The actor is owned by the receiving connection: its copy is an autonomous proxy.
inline constexpr uint8 OpenFlagAutonomous = 1 << 0;
/// The actor is the receiving connection's own actor (the one it was added with).
inline constexpr uint8 OpenFlagConnectionOwner = 1 << 1;
/// The actor was placed with the level: the receiver binds its own copy of that name to the channel.
inline constexpr uint8 OpenFlagStartup = 1 << 2;
inline constexpr uint8 OpenFlagsKnown = OpenFlagAutonomous | OpenFlagConnectionOwner | OpenFlagStartup;

/// Owner chains longer than this are treated as ending there (a cycle would never end).
inline constexpr int32 MaxOwnerDepth = 32;

/// Whether Actor's owner chain (Actor itself included) reaches Owned, within MaxOwnerDepth links.
inline bool IsInOwnerChain(const AActor* Actor, const AActor* Owned)
{
	for (int32 Depth = 0; Owned && Actor && Depth < MaxOwnerDepth; ++Depth, Actor = Actor->GetOwner())
	{
		if (Actor == Owned)
		{
			return true;
		}
	}
	return false;
}

/// The remote function with RPCId in Class's chain, or null.
const FFunction* FindRemoteFunction(const UClass* Class, uint32 RPCId);

/// Components at this index or beyond are not addressed on the wire.
inline constexpr size_t MaxComponentIndex = 0xFFFF;

/// A remote-call message for Function with the parameters in Parms; empty when a parameter is not
/// finite, since no receiver would take it.
std::vector<uint8> WriteRemoteCall(uint32 NetId, const FFunction& Function, const void* Parms, const INetObjectMap& Objects);
/// A remote-call message for Function on the component at ComponentIndex of the actor with NetId;
/// empty when a parameter is not finite.
std::vector<uint8> WriteComponentRemoteCall(uint32 NetId, const UActorComponent& Component, uint16 ComponentIndex, const FFunction& Function,
	const void* Parms, const INetObjectMap& Objects);

/// Index of Component among Actor's owned components; -1 when Actor does not own it or the index
/// does not travel.
int32 FindComponentIndex(const AActor& Actor, const UActorComponent* Component);
/// The replicated component at Index of Actor's owned components when its name is Name; otherwise
/// null, with OutProblem saying why (for the log line).
UActorComponent* FindReplicatedComponent(const AActor& Actor, uint32 Index, const std::string& Name, std::string& OutProblem);

/// Reads every parameter but the return value into Parms. False when the bytes do not hold them.
[[nodiscard]] bool ReadParms(FNetReader& Reader, const FFunction& Function, void* Parms, const INetObjectMap& Objects);

/// Runs Function's "<Name>_Validate" on Target (an actor or a component) with the same arguments
/// when its class has one. True when there is none or it accepts.
bool ValidateServerCall(UObject& Target, const FFunction& Function, void* Parms);

bool IsFinite(const FVector& V);
bool IsFinite(const FQuat& Q);
}
