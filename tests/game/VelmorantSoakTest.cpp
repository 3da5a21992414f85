#include "VelmorantGame.h"

#include "EngineMinimal.h"
#include "NetDriver.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
#if defined(__SANITIZE_ADDRESS__)
constexpr bool bHeapIsMeasurable = false; // the sanitizer's allocator keeps freed memory aside
#else
constexpr bool bHeapIsMeasurable = true;
#endif

/// Bytes the heap may grow between the end of the first minute and the end of the game: the game
/// keeps nothing per frame, so this is room for an allocator's rounding, not for a leak.
constexpr size_t AllowedHeapGrowth = 256 * 1024;

size_t HeapInUse()
{
	const struct mallinfo2 Info = mallinfo2();
	return Info.uordblks + Info.hblkhd;
}

/// False when Value, of Type, holds a NaN or an infinity anywhere a float can be.
bool IsFiniteValue(const FPropertyType& Type, const void* Value)
{
	switch (Type.Kind)
	{
	case EPropertyKind::Float:
		return std::isfinite(*static_cast<const float*>(Value));
	case EPropertyKind::Vector:
		return !static_cast<const FVector*>(Value)->ContainsNaN();
	case EPropertyKind::Rotator:
	{
		const FRotator& R = *static_cast<const FRotator*>(Value);
		return std::isfinite(R.Pitch) && std::isfinite(R.Yaw) && std::isfinite(R.Roll);
	}
	case EPropertyKind::LinearColor:
	{
		const FLinearColor& C = *static_cast<const FLinearColor*>(Value);
		return std::isfinite(C.R) && std::isfinite(C.G) && std::isfinite(C.B) && std::isfinite(C.A);
	}
	case EPropertyKind::Struct:
		if (const UScriptStruct* Struct = Type.Struct())
		{
			for (const FProperty* Property : Struct->GetProperties())
			{
				if (!IsFiniteValue(*Property->Type, Property->ContainerPtrToValuePtr(Value)))
				{
					return false;
				}
			}
		}
		return true;
	default:
		return true;
	}
}

bool IsFiniteTransform(const FTransform& Transform)
{
	return !Transform.GetLocation().ContainsNaN() && !Transform.GetRotation().ContainsNaN() && !Transform.GetScale3D().ContainsNaN();
}

/// The first thing of World that is not finite (an actor's or a component's transform, a body's
/// velocity, a reflected value), or an empty string.
std::string FindNonFinite(const UWorld& World)
{
	for (const AActor* Actor : World.GetActors())
	{
		if (!IsFiniteTransform(Actor->GetActorTransform()))
		{
			return Actor->GetName() + ": transform";
		}
		for (const FProperty* Property : Actor->GetClass()->GetProperties())
		{
			if (!IsFiniteValue(*Property->Type, Property->ContainerPtrToValuePtr(Actor)))
			{
				return Actor->GetName() + "." + Property->Name.ToString();
			}
		}
		for (const TObjectPtr<UActorComponent>& Owned : Actor->GetComponents())
		{
			const UActorComponent* Component = Owned.Get();
			if (!Component)
			{
				continue;
			}
			const std::string Where = Actor->GetName() + "." + Component->GetName();
			const USceneComponent* Scene = Cast<USceneComponent>(Component);
			if (Scene && !IsFiniteTransform(Scene->GetComponentTransform()))
			{
				return Where + ": transform";
			}
			const UPrimitiveComponent* Primitive = Cast<UPrimitiveComponent>(Component);
			if (Primitive && Primitive->GetPhysicsLinearVelocity().ContainsNaN())
			{
				return Where + ": velocity";
			}
			for (const FProperty* Property : Component->GetClass()->GetProperties())
			{
				if (!IsFiniteValue(*Property->Type, Property->ContainerPtrToValuePtr(Component)))
				{
					return Where + "." + Property->Name.ToString();
				}
			}
		}
	}
	return {};
}

uint64 ReliableDelivered(const FNetStats& Stats)
{
	uint64 Total = 0;
	for (const ENetMessageKind Kind : {ENetMessageKind::Open, ENetMessageKind::PropertyUpdate, ENetMessageKind::RpcReliable,
			 ENetMessageKind::Close, ENetMessageKind::ComponentRpcReliable})
	{
		Total += Stats.GetReceived(Kind).Messages;
	}
	return Total;
}
}

// Ten minutes of the default range at 60 frames a second, a server and two clients over links that
// lose a fifth of their packets: nothing turns NaN on any machine, memory stops growing once the
// first minute is over, and every reliable message sent either way arrives.
TEST(VelmorantSoak, TenMinutesOfTheRangeOverALossyLinkStayFiniteFlatAndLoseNoReliableMessage)
{
	constexpr int32 Fps = 60;
	constexpr int32 FirstMinute = 60 * Fps;
	FGameOptions Options;
	Options.Seconds = 600.0;
	Options.Fps = Fps;
	Options.Seed = 7;
	Options.bQuiet = true;
	Options.Clients = 2;
	Options.Loss = 0.2f;

	std::string FirstNonFinite;
	int32 Frames = 0;
	size_t HeapAfterFirstMinute = 0;
	size_t HeapPeak = 0;
	int32 QueuedPeak = 0;
	std::vector<uint64> ServerSent;
	std::vector<uint64> ServerDeliveredToClient;
	std::vector<uint64> ClientSent;
	std::vector<uint64> ClientDeliveredToServer;
	std::vector<bool> Connected;
	const FGameFrameHook Watch = [&](const FGameFrame& Frame) {
		Frames = Frame.Index + 1;
		for (const UWorld* World : Frame.Worlds)
		{
			if (FirstNonFinite.empty())
			{
				if (std::string Found = FindNonFinite(*World); !Found.empty())
				{
					FirstNonFinite = "frame " + std::to_string(Frame.Index) + ", " + World->GetName() + ": " + Found;
				}
			}
		}
		if (Frame.Index + 1 == FirstMinute)
		{
			HeapAfterFirstMinute = HeapInUse();
		}
		else if (Frame.Index + 1 > FirstMinute)
		{
			HeapPeak = std::max(HeapPeak, HeapInUse());
			// What the network holds back: unacknowledged and out-of-order messages at every end.
			int32 Queued = 0;
			for (int32 Index = 0; Index < Frame.Server->NumConnections(); ++Index)
			{
				const FNetEndpoint& End = Frame.Server->GetConnection(Index).GetEndpoint();
				Queued += End.NumUnacked() + End.NumPending();
			}
			for (const FNetClient* Client : Frame.Clients)
			{
				Queued += Client->GetEndpoint()->NumUnacked() + Client->GetEndpoint()->NumPending();
			}
			QueuedPeak = std::max(QueuedPeak, Queued);
		}
		ServerSent.clear();
		ServerDeliveredToClient.clear();
		ClientSent.clear();
		ClientDeliveredToServer.clear();
		Connected.clear();
		for (int32 Index = 0; Index < Frame.Server->NumConnections(); ++Index)
		{
			const FNetStats& Server = Frame.Server->GetConnectionStats(Index);
			const FNetStats& Client = Frame.Clients[size_t(Index)]->GetStats();
			ServerSent.push_back(Server.ReliableSent);
			ServerDeliveredToClient.push_back(ReliableDelivered(Client));
			ClientSent.push_back(Client.ReliableSent);
			ClientDeliveredToServer.push_back(ReliableDelivered(Server));
			Connected.push_back(Frame.Clients[size_t(Index)]->IsConnected() && Frame.Server->GetConnection(Index).IsOpen());
		}
	};

	std::FILE* Out = std::tmpfile();
	std::FILE* Err = std::tmpfile();
	ASSERT_EQ(RunGame(Options, Out, Err, Watch), 0);
	std::fclose(Out);
	std::fclose(Err);

	EXPECT_EQ(Frames, 600 * Fps);
	EXPECT_EQ(FirstNonFinite, "");
	if (bHeapIsMeasurable)
	{
		EXPECT_LE(HeapPeak, HeapAfterFirstMinute + AllowedHeapGrowth)
			<< "grew by " << (HeapPeak - HeapAfterFirstMinute) << " bytes after the first minute";
	}
	// Nothing piles up: at most what a burst of shots leaves unacknowledged.
	EXPECT_LE(QueuedPeak, 64);
	ASSERT_EQ(ServerSent.size(), 2u);
	for (size_t Client = 0; Client < ServerSent.size(); ++Client)
	{
		SCOPED_TRACE("client " + std::to_string(Client));
		EXPECT_TRUE(Connected[Client]);
		EXPECT_GT(ServerSent[Client], 100u);
		EXPECT_EQ(ServerDeliveredToClient[Client], ServerSent[Client]);
		EXPECT_EQ(ClientDeliveredToServer[Client], ClientSent[Client]);
	}
	std::printf("soak: heap %zu bytes after the first minute, peak %zu after it (%+lld%s); %d messages held back at most; reliable "
				"messages delivered to the clients %llu/%llu and %llu/%llu\n",
		HeapAfterFirstMinute, HeapPeak, (long long)HeapPeak - (long long)HeapAfterFirstMinute, bHeapIsMeasurable ? "" : ", not measured here", QueuedPeak,
		(unsigned long long)ServerDeliveredToClient[0], (unsigned long long)ServerSent[0], (unsigned long long)ServerDeliveredToClient[1],
		(unsigned long long)ServerSent[1]);
}
