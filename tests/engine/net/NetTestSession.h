#pragma once

#include "LogCapture.h"
#include "NetDriver.h"
#include "TestWorld.h"

#include <string>
#include <vector>

/// A replicating test actor: one property sent once, three that follow changes, two multicasts and
/// a validated server function. Every call records what it received.
class ANetTestActor : public AActor
{
	DECLARE_CLASS(ANetTestActor, AActor)

public:
	ANetTestActor();

	int32 InitialValue = 0;       ///< COND_InitialOnly.
	float Health = 100.f;         ///< COND_None.
	TArray<int32> Tags;           ///< COND_None.
	TObjectPtr<AActor> Target;    ///< COND_None.

	void ReliableMulticast(int32 Sequence);
	void ReliableMulticast_Implementation(int32 Sequence) { ReliableReceived.push_back(Sequence); }
	void UnreliableMulticast(int32 Sequence);
	void UnreliableMulticast_Implementation(int32 Sequence) { UnreliableReceived.push_back(Sequence); }
	void ArgsMulticast(FVector_NetQuantize Where, FVector_NetQuantizeNormal Direction, AActor* Who, TSubclassOf<AActor> Kind, FName Label);
	void ArgsMulticast_Implementation(FVector_NetQuantize Where, FVector_NetQuantizeNormal Direction, AActor* Who, TSubclassOf<AActor> Kind,
		FName Label);
	void ServerSetValue(int32 Value, FVector_NetQuantize Location);
	bool ServerSetValue_Validate(int32 Value, FVector_NetQuantize Location) const { (void)Location; return Value >= 0; }
	void ServerSetValue_Implementation(int32 Value, FVector_NetQuantize Location);

	void GetLifetimeReplicatedProps(std::vector<FLifetimeProperty>& OutLifetimeProps) const override;
	void BeginPlay() override;

	std::vector<int32> ReliableReceived;
	std::vector<int32> UnreliableReceived;
	std::vector<int32> ServerValues;
	std::vector<FVector> ServerLocations;
	struct FArgs
	{
		FVector Where;
		FVector Direction;
		AActor* Who = nullptr;
		UClass* Kind = nullptr;
		FName Label;
	};
	std::vector<FArgs> ArgsReceived;
	/// InitialValue and Health as begin-play saw them; -1 before begin-play.
	int32 InitialValueAtBeginPlay = -1;
	float HealthAtBeginPlay = -1.f;
};

/// The content class the tests spawn: ANetTestActor with a scene root, found by clients by its path.
UClass* NetTestActorClass();

/// A server with two clients in lockstep. Client A owns the server's PlayerA; client B's world has
/// its origin at (100000, 0, 0).
class FNetTestSession
{
public:
	static constexpr float FrameSeconds = 1.f / 60.f;
	static inline const FIntVector OriginB{100000, 0, 0};

	explicit FNetTestSession(const FNetLinkSettings& Settings = {});

	/// One frame: receive, tick every world, send.
	void Frame(float DeltaSeconds = FrameSeconds);
	void Frames(int32 Count)
	{
		for (int32 Index = 0; Index < Count; ++Index)
		{
			Frame();
		}
	}
	/// Frames until every reliable message of every end is acknowledged (at most MaxFrames); true when settled.
	bool Settle(int32 MaxFrames = 2000);

	/// A server actor of the test class at Location, finished spawning.
	ANetTestActor* Spawn(const FVector& Location, bool bReplicates = true, AActor* Owner = nullptr, int32 InitialValue = 7);
	/// The copy of ServerActor on Client, or null.
	static ANetTestActor* CopyOn(const FNetServer& Server, const FNetClient& Client, const AActor* ServerActor)
	{
		return Cast<ANetTestActor>(Client.FindActor(Server.GetNetId(ServerActor)));
	}
	ANetTestActor* OnA(const AActor* ServerActor) const { return CopyOn(Server, ClientA, ServerActor); }
	ANetTestActor* OnB(const AActor* ServerActor) const { return CopyOn(Server, ClientB, ServerActor); }

	FNetClock Clock;
	FTestWorld ServerWorld;
	FTestWorld WorldA;
	FTestWorld WorldB;
	FNetServer Server;
	FNetClient ClientA;
	FNetClient ClientB;
	ANetTestActor* PlayerA = nullptr;
};

/// Collects log lines of LogNet while it lives.
class FNetLogCapture : public FLogCapture
{
public:
	FNetLogCapture() : FLogCapture("LogNet") {}
};
