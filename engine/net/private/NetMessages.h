#pragma once

#include "NetDriver.h"

// Layout of the messages (after the kind byte):
//   Open:           net id, class path, owner net id, flags, location (shared coordinates),
//                   rotation (quaternion), scale, property count, then (index, value) per property.
//   PropertyUpdate: net id, property count, then (index, value) per property.
//   Rpc*:           net id, remote-call id (uint16), then every parameter but the return value.
//   Close:          net id.
// A message must be read to its last byte: trailing bytes mean it is not what it claims to be.
namespace NetMessages
{
/// The actor is owned by the receiving connection: its copy is an autonomous proxy.
inline constexpr uint8 OpenFlagAutonomous = 1 << 0;
/// The actor is the receiving connection's own actor (the one it was added with).
inline constexpr uint8 OpenFlagConnectionOwner = 1 << 1;
inline constexpr uint8 OpenFlagsKnown = OpenFlagAutonomous | OpenFlagConnectionOwner;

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

/// A remote-call message for Function with the parameters in Parms.
std::vector<uint8> WriteRemoteCall(uint32 NetId, const FFunction& Function, const void* Parms, const INetObjectMap& Objects);

/// Reads every parameter but the return value into Parms. False when the bytes do not hold them.
[[nodiscard]] bool ReadParms(FNetReader& Reader, const FFunction& Function, void* Parms, const INetObjectMap& Objects);

/// Runs Function's "<Name>_Validate" on Actor with the same arguments when the class has one.
/// True when there is none or it accepts.
bool ValidateServerCall(AActor& Actor, const FFunction& Function, void* Parms);

bool IsFinite(const FVector& V);
}
