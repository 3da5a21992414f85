/*
 * Tests how the properties and remote calls of an actor's components cross between a server and
 * two clients, A and B, held in one process by FNetTestSession. UNetTestComponent sends its calls
 * through ProcessRemoteCall and records what its implementation functions receive, so a test can
 * compare the same component in the three worlds. Components are addressed by their index in the
 * owning actor together with their name, and a message that matches no replicating component is
 * dropped with a log line. What one side does reaches the other as the session runs frames, so the
 * tests change state, advance, then look.
 */
#include "NetTestSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>

/// A replicated component as a weapon part would be: replicated state, a validated server function
/// of each delivery, and a reliable multicast. Every call records what it received.
class UNetTestComponent : public UActorComponent
{
	DECLARE_CLASS(UNetTestComponent, UActorComponent)

public:
	UNetTestComponent() { SetIsReplicatedByDefault(true); }

	int32 Rounds = 30;          ///< COND_None.
	bool bFiring = false;       ///< COND_None.
	TArray<int32> Loaded;       ///< COND_None.
	int32 Serial = 0;           ///< COND_InitialOnly.
	float LocalHeat = 0.f;      ///< Not replicated.

	void ServerFire(int32 Count);
	// Zero passes and negative counts fail; a refused call must not reach
	// ServerFire_Implementation, so FireCalls shows the calls that passed.
	bool ServerFire_Validate(int32 Count) const { return Count >= 0; }
	void ServerFire_Implementation(int32 Count) { FireCalls.push_back(Count); }
	void ServerAim(FVector_NetQuantize Location);
	bool ServerAim_Validate(FVector_NetQuantize Location) const { (void)Location; return true; }
	void ServerAim_Implementation(FVector_NetQuantize Location) { AimCalls.push_back(Location); }
	void ShotMulticast(int32 Sequence);
	void ShotMulticast_Implementation(int32 Sequence) { ShotsReceived.push_back(Sequence); }

	void GetLifetimeReplicatedProps(std::vector<FLifetimeProperty>& OutLifetimeProps) const override;
	void BeginPlay() override
	{
		// Copied before Super::BeginPlay, so the value shows whether replicated state had arrived
		// by the time play began.
		RoundsAtBeginPlay = Rounds;
		Super::BeginPlay();
	}

	std::vector<int32> FireCalls;
	std::vector<FVector> AimCalls;
	std::vector<int32> ShotsReceived;
	/// Rounds as begin-play saw them; -1 before begin-play.
	int32 RoundsAtBeginPlay = -1;
};

namespace
{
// Reliability is left out here: ServerFire adds FUNC_NetReliable when it is registered, and
// ServerAim goes without it to cover the unreliable path.
constexpr EFunctionFlags ServerFlags = FUNC_Net | FUNC_NetServer | FUNC_NetValidate | FUNC_Event | FUNC_Public;
constexpr EFunctionFlags MulticastFlags = FUNC_Net | FUNC_NetMulticast | FUNC_NetReliable | FUNC_Event | FUNC_Public;

// Looks a function up by its registered name, which is "ServerFire" and not
// "ServerFire_Implementation". The check stops the run on a name that is not registered, so
// callers can use the result without a null test.
const FFunction* FindComponentFunction(const char* Name)
{
	const FFunction* Function = UNetTestComponent::StaticClass()->FindFunctionByName(FName(Name));
	check(Function);
	return Function;
}
}

// Registers the implementation under the plain name of the call, with its check under that name
// plus "_Validate". The networked properties carry CPF_Net here and are listed again in
// GetLifetimeReplicatedProps, so keep the two in step when adding one. LocalHeat is in neither,
// which keeps it local.
IMPLEMENT_CLASS(UNetTestComponent, "NetTestComponent", "/Script/Tests", CLASS_Native, [](TClassBuilder<UNetTestComponent>& B) {
	TJ_PROPERTY(B, UNetTestComponent, Rounds, CPF_BlueprintVisible | CPF_Net);
	TJ_PROPERTY(B, UNetTestComponent, bFiring, CPF_BlueprintVisible | CPF_Net);
	TJ_PROPERTY(B, UNetTestComponent, Loaded, CPF_BlueprintVisible | CPF_Net);
	TJ_PROPERTY(B, UNetTestComponent, Serial, CPF_BlueprintVisible | CPF_Net);
	TJ_PROPERTY(B, UNetTestComponent, LocalHeat, CPF_BlueprintVisible);
	B.Function<&UNetTestComponent::ServerFire_Implementation>("ServerFire", ServerFlags | FUNC_NetReliable, {"Count"});
	B.Function<&UNetTestComponent::ServerFire_Validate>("ServerFire_Validate", FUNC_NetValidate | FUNC_Public, {"Count"});
	B.Function<&UNetTestComponent::ServerAim_Implementation>("ServerAim", ServerFlags, {"Location"});
	B.Function<&UNetTestComponent::ServerAim_Validate>("ServerAim_Validate", FUNC_NetValidate | FUNC_Public, {"Location"});
	B.Function<&UNetTestComponent::ShotMulticast_Implementation>("ShotMulticast", MulticastFlags, {"Sequence"});
})

void UNetTestComponent::GetLifetimeReplicatedProps(std::vector<FLifetimeProperty>& OutLifetimeProps) const
{
	Super::GetLifetimeReplicatedProps(OutLifetimeProps);
	DOREPLIFETIME(UNetTestComponent, Rounds);
	DOREPLIFETIME(UNetTestComponent, bFiring);
	DOREPLIFETIME(UNetTestComponent, Loaded);
	DOREPLIFETIME_CONDITION(UNetTestComponent, Serial, COND_InitialOnly);
}

// The caller's side of the call: ProcessRemoteCall decides from the machine and the function's
// flags whether to run the implementation here, send it or refuse it. The static looks the
// function up once, on the first call. ServerAim and ShotMulticast work the same way.
void UNetTestComponent::ServerFire(int32 Count)
{
	static const FFunction* Function = FindComponentFunction("ServerFire");
	ProcessRemoteCall<&UNetTestComponent::ServerFire_Implementation>(this, Function, Count);
}

void UNetTestComponent::ServerAim(FVector_NetQuantize Location)
{
	static const FFunction* Function = FindComponentFunction("ServerAim");
	ProcessRemoteCall<&UNetTestComponent::ServerAim_Implementation>(this, Function, Location);
}

void UNetTestComponent::ShotMulticast(int32 Sequence)
{
	static const FFunction* Function = FindComponentFunction("ShotMulticast");
	ProcessRemoteCall<&UNetTestComponent::ShotMulticast_Implementation>(this, Function, Sequence);
}

namespace
{
// Owned components of the test class, in construction order.
constexpr uint16 GunIndex = 1;
constexpr uint16 SpareIndex = 2;
// Index 0 is the root, so these numbers depend on ArmedActorClass creating Root, Gun, Spare and
// Local in that order; reordering them there breaks Part and the forged messages.
constexpr uint16 LocalIndex = 3;

// A test actor whose content builds a root, two replicated components and one that stays local.
UClass* ArmedActorClass()
{
	static UClass* Class = [] {
		UClass* Content = ContentClass::Create("NetArmedActor_Content", ANetTestActor::StaticClass(), "/Game/Net");
		Content->ContentConstructors.push_back([](UObject& Object) {
			AActor& Actor = static_cast<AActor&>(Object);
			Actor.CreateComponent<USceneComponent>(FName("Root"));
			Actor.CreateComponent<UNetTestComponent>(FName("Gun"));
			Actor.CreateComponent<UNetTestComponent>(FName("Spare"));
			Actor.CreateComponent<UNetTestComponent>(FName("Local"))->SetIsReplicatedByDefault(false);
		});
		return Content;
	}();
	return Class;
}

// Spawning is deferred so that Setup runs before the actor finishes spawning and begins play.
// State set there belongs to the initial state that the clients get when the actor's channel
// opens, which is the one chance for an initial-only property.
ANetTestActor* SpawnArmed(FNetTestSession& Session, AActor* Owner, const std::function<void(ANetTestActor&)>& Setup = {})
{
	const FTransform Transform(FVector(10.f, 20.f, 30.f));
	ANetTestActor* Actor = Session.ServerWorld->SpawnActorDeferred<ANetTestActor>(ArmedActorClass(), Transform, Owner);
	check(Actor);
	Actor->bReplicates = true;
	if (Setup)
	{
		Setup(*Actor);
	}
	UGameplayStatics::FinishSpawningActor(Actor, Transform);
	return Actor;
}

// Gives null for a null actor and for a component of another class, such as the root at index 0.
// The index has to lie within the actor's current list, and it names a different component once an
// earlier one has been destroyed.
UNetTestComponent* Part(const AActor* Actor, uint16 Index)
{
	return Actor ? Cast<UNetTestComponent>(Actor->GetComponents()[Index].Get()) : nullptr;
}

// A component remote call with one int32 argument, as client A's driver would send it unreliably.
std::vector<uint8> ForgedCall(uint32 NetId, uint16 ComponentIndex, const std::string& Name, const char* Function, int32 Count)
{
	// The field order is the wire format: frame kind, message kind, actor id, component index and
	// name, function id, then the argument. The message kind says reliable while the frame does
	// not, which lets a hand-made packet go in without the longer header of a reliable frame.
	FNetWriter Writer;
	Writer.WriteByte(0); // unreliable frame
	Writer.WriteByte(uint8(ENetMessageKind::ComponentRpcReliable));
	Writer.WriteUInt32(NetId);
	Writer.WriteUInt16(ComponentIndex);
	Writer.WriteString(Name);
	Writer.WriteUInt16(uint16(FindComponentFunction(Function)->RPCId));
	Writer.WriteInt32(Count);
	return Writer.Release();
}

// Sends every strict prefix of the message in a reliable Packet as an unreliable frame; returns how
// many were sent.
uint64 FeedPrefixes(FNetWire& Wire, const std::vector<uint8>& Packet)
{
	// A reliable packet starts with 5 header bytes, an unreliable one with 1. Copying from byte 4
	// leaves room for that single byte, which is then set to 0, with the message behind it. A
	// 20-byte packet gives 15 frames holding 0 to 14 of its 15 message bytes; the complete message
	// is not sent.
	constexpr size_t ReliableHeader = 5;
	uint64 Fed = 0;
	for (size_t Length = ReliableHeader; Length < Packet.size(); ++Length)
	{
		std::vector<uint8> Frame(Packet.begin() + std::ptrdiff_t(ReliableHeader - 1), Packet.begin() + std::ptrdiff_t(Length));
		Frame[0] = 0;
		Wire.Send(std::move(Frame));
		++Fed;
	}
	return Fed;
}

FNetLinkSettings LossySettings()
{
	FNetLinkSettings Settings;
	Settings.LatencySeconds = 0.05f;
	Settings.JitterSeconds = 0.03f;
	Settings.LossProbability = 0.2f;
	Settings.Seed = 777;
	return Settings;
}
}

TEST(NetComponent, ReplicatedComponentsReachBothClientsWithInitialStateBeforeBeginPlay)
{
	FNetTestSession Session;
	ANetTestActor* Actor = SpawnArmed(Session, nullptr, [](ANetTestActor& Spawned) {
		Part(&Spawned, GunIndex)->Rounds = 12;
		Part(&Spawned, GunIndex)->Loaded = {4, 5};
		Part(&Spawned, GunIndex)->Serial = 99;
		Part(&Spawned, SpareIndex)->bFiring = true;
		Part(&Spawned, LocalIndex)->Rounds = 1;
		Part(&Spawned, LocalIndex)->LocalHeat = 3.f;
	});
	Session.Frames(2);

	for (const ANetTestActor* Copy : {Session.OnA(Actor), Session.OnB(Actor)})
	{
		ASSERT_NE(Copy, nullptr);
		const UNetTestComponent* Gun = Part(Copy, GunIndex);
		EXPECT_NE(Gun, Part(Actor, GunIndex));
		EXPECT_EQ(Gun->GetName(), "Gun");
		EXPECT_EQ(Gun->Rounds, 12);
		EXPECT_EQ(Gun->Loaded, (TArray<int32>{4, 5}));
		EXPECT_EQ(Gun->Serial, 99);
		EXPECT_FALSE(Gun->bFiring);
		EXPECT_EQ(Gun->RoundsAtBeginPlay, 12);
		EXPECT_TRUE(Part(Copy, SpareIndex)->bFiring);
		EXPECT_EQ(Part(Copy, SpareIndex)->Rounds, 30);
		// The component that does not replicate keeps its own values, replicated properties and all.
		EXPECT_EQ(Part(Copy, LocalIndex)->Rounds, 30);
		EXPECT_EQ(Part(Copy, LocalIndex)->LocalHeat, 0.f);
	}
}

TEST(NetComponent, ComponentPropertiesFollowChangesAndInitialOnlyIsSentOnce)
{
	FNetTestSession Session;
	ANetTestActor* Actor = SpawnArmed(Session, Session.PlayerA);
	Session.Frames(2);
	UNetTestComponent* Gun = Part(Actor, GunIndex);
	const auto UpdatesToB = [&Session] { return Session.Server.GetConnectionStats(1).GetSent(ENetMessageKind::PropertyUpdate).Messages; };
	const uint64 UpdatesBefore = UpdatesToB();
	// Nothing that replicates after the open changed: no update goes.
	Gun->Serial = 5;
	Gun->LocalHeat = 9.f;
	Session.Frames(2);
	EXPECT_EQ(UpdatesToB(), UpdatesBefore);

	Gun->Rounds = 29;
	Gun->bFiring = true;
	Gun->Loaded = {1};
	Part(Actor, SpareIndex)->Rounds = 3;
	Session.Frames(2);
	for (const ANetTestActor* Copy : {Session.OnA(Actor), Session.OnB(Actor)})
	{
		ASSERT_NE(Copy, nullptr);
		EXPECT_EQ(Part(Copy, GunIndex)->Rounds, 29);
		EXPECT_TRUE(Part(Copy, GunIndex)->bFiring);
		EXPECT_EQ(Part(Copy, GunIndex)->Loaded, TArray<int32>{1});
		// The server's Serial has been 5 since before this update, but the copies opened with 0
		// and an initial-only property is not sent again.
		EXPECT_EQ(Part(Copy, GunIndex)->Serial, 0);
		EXPECT_EQ(Part(Copy, GunIndex)->LocalHeat, 0.f);
		EXPECT_EQ(Part(Copy, SpareIndex)->Rounds, 3);
	}
	// One update carried both components.
	EXPECT_EQ(UpdatesToB(), UpdatesBefore + 1);

	Gun->Rounds = 28;
	Actor->Health = 50.f;
	Session.Frames(2);
	EXPECT_EQ(Part(Session.OnB(Actor), GunIndex)->Rounds, 28);
	EXPECT_EQ(Session.OnB(Actor)->Health, 50.f);
}

TEST(NetComponent, ServerFunctionRunsOnTheServerOnlyFromTheOwningClient)
{
	FNetTestSession Session;
	FNetLogCapture Log;
	ANetTestActor* Actor = SpawnArmed(Session, Session.PlayerA);
	Session.Frames(2);
	UNetTestComponent* Gun = Part(Actor, GunIndex);
	UNetTestComponent* GunA = Part(Session.OnA(Actor), GunIndex);
	UNetTestComponent* GunB = Part(Session.OnB(Actor), GunIndex);
	ASSERT_NE(GunA, nullptr);
	ASSERT_NE(GunB, nullptr);

	// Client B holds a copy but does not own the actor. Its own driver refuses the call, hence a
	// log line, an empty FireCalls on both ends and a sent count of 0.
	GunB->ServerFire(1);
	Session.Frames(3);
	EXPECT_TRUE(Gun->FireCalls.empty());
	EXPECT_TRUE(GunB->FireCalls.empty());
	EXPECT_EQ(Log.Count("does not own"), 1);
	EXPECT_EQ(Session.ClientB.GetStats().GetSent(ENetMessageKind::ComponentRpcReliable).Messages, 0u);

	GunA->ServerFire(2);
	Part(Session.OnA(Actor), SpareIndex)->ServerFire(3);
	Session.Frames(3);
	EXPECT_EQ(Gun->FireCalls, std::vector<int32>{2});
	EXPECT_EQ(Part(Actor, SpareIndex)->FireCalls, std::vector<int32>{3});
	EXPECT_TRUE(GunA->FireCalls.empty());

	// The unreliable one travels as such; its location quantised to whole units.
	GunA->ServerAim(FVector(1.4f, -2.6f, 3.5f));
	Session.Frames(3);
	EXPECT_EQ(Session.ClientA.GetStats().GetSent(ENetMessageKind::ComponentRpcUnreliable).Messages, 1u);
	// Coordinates round to the nearest unit: 1.4 to 1, -2.6 to -3 and 3.5 to 4.
	EXPECT_EQ(Gun->AimCalls, std::vector<FVector>{FVector(1.f, -3.f, 4.f)});

	// The validation refuses negative counts.
	GunA->ServerFire(-1);
	Session.Frames(3);
	EXPECT_EQ(Gun->FireCalls, std::vector<int32>{2});
	EXPECT_EQ(Log.Count("validation refused"), 1);

	// Called on the server, it runs at once and sends nothing.
	const uint64 SentBefore = Session.Server.GetConnectionStats(0).GetSent(ENetMessageKind::ComponentRpcReliable).Messages;
	Gun->ServerFire(4);
	EXPECT_EQ(Gun->FireCalls, (std::vector<int32>{2, 4}));
	Session.Frames(2);
	EXPECT_EQ(Session.Server.GetConnectionStats(0).GetSent(ENetMessageKind::ComponentRpcReliable).Messages, SentBefore);

	// A component that does not replicate has no server end to call.
	Part(Session.OnA(Actor), LocalIndex)->ServerFire(5);
	Session.Frames(3);
	EXPECT_TRUE(Part(Actor, LocalIndex)->FireCalls.empty());
	EXPECT_TRUE(Part(Session.OnA(Actor), LocalIndex)->FireCalls.empty());
	EXPECT_EQ(Log.Count("does not replicate"), 1);
}

TEST(NetComponent, MulticastRunsOnTheServerAndEveryClientOnceAndInOrderUnderLoss)
{
	FNetTestSession Session(LossySettings());
	ANetTestActor* Actor = SpawnArmed(Session, Session.PlayerA);
	// With a fifth of the packets lost, the opens may need several resends, so the loop waits for
	// both copies to exist and gives up after 600 frames instead of hanging.
	for (int32 Frame = 0; Frame < 600 && (!Session.OnA(Actor) || !Session.OnB(Actor)); ++Frame)
	{
		Session.Frame();
	}
	ASSERT_NE(Session.OnA(Actor), nullptr);
	ASSERT_NE(Session.OnB(Actor), nullptr);

	// Interleaved with server calls from the owner, which keep their order too.
	constexpr int32 Calls = 100;
	for (int32 Sequence = 0; Sequence < Calls; ++Sequence)
	{
		Part(Actor, GunIndex)->ShotMulticast(Sequence);
		Part(Session.OnA(Actor), GunIndex)->ServerFire(Sequence);
		// Frames run after calls 0, 4, 8 and so on up to 96, so up to four calls of each kind
		// share a frame, and the last three, 97 to 99, are left for Settle to deliver.
		if (Sequence % 4 == 0)
		{
			Session.Frame();
		}
	}
	ASSERT_TRUE(Session.Settle());

	std::vector<int32> Expected(Calls);
	std::iota(Expected.begin(), Expected.end(), 0);
	EXPECT_EQ(Part(Actor, GunIndex)->ShotsReceived, Expected);
	EXPECT_EQ(Part(Session.OnA(Actor), GunIndex)->ShotsReceived, Expected);
	EXPECT_EQ(Part(Session.OnB(Actor), GunIndex)->ShotsReceived, Expected);
	EXPECT_TRUE(Part(Session.OnB(Actor), SpareIndex)->ShotsReceived.empty());
	EXPECT_EQ(Part(Actor, GunIndex)->FireCalls, Expected);
	// Shows that losses did happen and were repaired; without resends the ordering checks above
	// would prove nothing about loss.
	EXPECT_GT(Session.Server.GetConnectionStats(0).Resent, 0u);
	EXPECT_GT(Session.ClientA.GetStats().Resent, 0u);
}

TEST(NetComponent, MulticastCalledOnAClientOrOnALocalComponentRunsThereOnly)
{
	FNetTestSession Session;
	ANetTestActor* Actor = SpawnArmed(Session, nullptr);
	Session.Frames(2);
	// Two calls with no network audience: a multicast made on a client is not passed on, and one
	// on a server component that does not replicate has no copies to reach. The different
	// arguments show which call ran where.
	Part(Session.OnA(Actor), GunIndex)->ShotMulticast(1);
	Part(Actor, LocalIndex)->ShotMulticast(2);
	Session.Frames(3);
	EXPECT_EQ(Part(Session.OnA(Actor), GunIndex)->ShotsReceived, std::vector<int32>{1});
	EXPECT_TRUE(Part(Actor, GunIndex)->ShotsReceived.empty());
	EXPECT_TRUE(Part(Session.OnB(Actor), GunIndex)->ShotsReceived.empty());
	EXPECT_EQ(Part(Actor, LocalIndex)->ShotsReceived, std::vector<int32>{2});
	EXPECT_TRUE(Part(Session.OnA(Actor), LocalIndex)->ShotsReceived.empty());
	EXPECT_EQ(Session.Server.GetConnectionStats(0).GetSent(ENetMessageKind::ComponentRpcReliable).Messages, 0u);
	EXPECT_EQ(Session.ClientA.GetStats().GetSent(ENetMessageKind::ComponentRpcReliable).Messages, 0u);
}

TEST(NetComponent, ForgedServerCallsNamingNoMatchingComponentAreDroppedWithALogLine)
{
	FNetTestSession Session;
	FNetLogCapture Log;
	ANetTestActor* Actor = SpawnArmed(Session, Session.PlayerA);
	Session.Frames(2);
	const uint32 NetId = Session.Server.GetNetId(Actor);

	struct FCase
	{
		const char* Name;
		uint16 Index;
		std::string ComponentName;
		const char* Function;
		const char* Logged;
	};
	// The rows go through the checks a call has to pass: an index that exists, a name that fits
	// it, a component that replicates and a function that runs on the server. In the first row the
	// index is the gun's but the name is "Spare", so the message is refused instead of landing on
	// either.
	const FCase Cases[] = {
		{"NameMismatch", GunIndex, "Spare", "ServerFire", "is \"Gun\", not \"Spare\""},
		{"UnknownIndex", 9, "Gun", "ServerFire", "has no component 9"},
		{"NotReplicated", LocalIndex, "Local", "ServerFire", "does not replicate"},
		{"RootDoesNotReplicate", 0, "Root", "ServerFire", "does not replicate"},
		{"NotAServerFunction", GunIndex, "Gun", "ShotMulticast", "not a server function"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		const size_t LinesBefore = Log.Lines.size();
		// Written straight to client A's wire, past the checks of its driver. Client A owns the
		// actor, so ownership cannot be the reason for a refusal.
		Session.ClientA.GetEndpoint()->GetOutgoing().Send(ForgedCall(NetId, Case.Index, Case.ComponentName, Case.Function, 7));
		Session.Frames(2);
		for (uint16 Index : {GunIndex, SpareIndex, LocalIndex})
		{
			EXPECT_TRUE(Part(Actor, Index)->FireCalls.empty());
			EXPECT_TRUE(Part(Actor, Index)->ShotsReceived.empty());
		}
		ASSERT_GT(Log.Lines.size(), LinesBefore);
		const std::string& Line = Log.Lines.back();
		EXPECT_NE(Line.find(Case.Logged), std::string::npos) << Line;
	}

	// The right index and name from client B, which its own driver would refuse to send: the
	// server checks the ownership again.
	Session.ClientB.GetEndpoint()->GetOutgoing().Send(ForgedCall(NetId, GunIndex, "Gun", "ServerFire", 7));
	Session.Frames(2);
	EXPECT_TRUE(Part(Actor, GunIndex)->FireCalls.empty());
	EXPECT_EQ(Log.Count("does not own"), 1);

	// The same bytes from the owning client run.
	Session.ClientA.GetEndpoint()->GetOutgoing().Send(ForgedCall(NetId, GunIndex, "Gun", "ServerFire", 7));
	Session.Frames(2);
	EXPECT_EQ(Part(Actor, GunIndex)->FireCalls, std::vector<int32>{7});
}

TEST(NetComponent, ClientWithoutTheComponentDropsItsPropertiesAndCallsAndAppliesTheRest)
{
	FNetTestSession Session;
	FNetLogCapture Log;
	ANetTestActor* Actor = SpawnArmed(Session, nullptr);
	Session.Frames(2);
	ANetTestActor* CopyB = Session.OnB(Actor);
	ASSERT_NE(CopyB, nullptr);
	// Client B loses its gun: its spare now sits at the gun's index and its local one at the spare's.
	Part(CopyB, GunIndex)->DestroyComponent();
	// Destroying the gun shortens the list from four to three: Root 0, Spare 1, Local 2. The
	// server still numbers Gun 1, Spare 2, Local 3, so going by index alone would now put state on
	// the wrong component.
	ASSERT_EQ(Part(CopyB, GunIndex)->GetName(), "Spare");
	ASSERT_EQ(CopyB->GetComponents().size(), size_t(LocalIndex));

	Part(Actor, GunIndex)->Rounds = 1;
	Part(Actor, SpareIndex)->Rounds = 2;
	Actor->Health = 10.f;
	Part(Actor, SpareIndex)->ShotMulticast(3);
	Session.Frames(3);

	// Health was changed in the same frame as the components this client refuses, and it still has
	// to arrive: a refused component must not cost the actor the rest of its state.
	EXPECT_EQ(CopyB->Health, 10.f);
	EXPECT_EQ(Part(CopyB, GunIndex)->Rounds, 30);
	EXPECT_TRUE(Part(CopyB, GunIndex)->ShotsReceived.empty());
	// The gun's update lands on the spare's index; the spare's update and call on the local one's.
	EXPECT_EQ(Log.Count("is \"Spare\", not \"Gun\""), 1);
	EXPECT_EQ(Log.Count("is \"Local\", not \"Spare\""), 2);
	EXPECT_TRUE(Part(CopyB, SpareIndex)->ShotsReceived.empty());
	EXPECT_EQ(Session.ClientB.GetStats().Malformed, 0u);
	// Client A still has both.
	EXPECT_EQ(Part(Session.OnA(Actor), GunIndex)->Rounds, 1);
	EXPECT_EQ(Part(Session.OnA(Actor), SpareIndex)->Rounds, 2);
	EXPECT_EQ(Part(Session.OnA(Actor), SpareIndex)->ShotsReceived, std::vector<int32>{3});
}

TEST(NetComponent, TruncatedComponentMessagesAreDroppedAndChangeNothing)
{
	FNetTestSession Session;
	FNetLogCapture Log;
	FNetWire& ToB = Session.ClientB.GetEndpoint()->GetIncoming();
	ANetTestActor* Actor = SpawnArmed(Session, Session.PlayerA);
	Part(Actor, GunIndex)->Loaded = {1, 2, 3};
	Session.Frame();
	// One frame puts the opens on the wire to B without delivering them yet; what is taken here is
	// replayed later in cut-down form.
	std::vector<std::vector<uint8>> Captured = ToB.GetInFlight(); // the opens
	Session.Frame();
	Part(Actor, GunIndex)->Rounds = 5;
	Part(Actor, SpareIndex)->bFiring = true;
	Part(Actor, GunIndex)->ShotMulticast(1);
	// Flushes without running a frame, so the multicast and the update are on the wire for
	// capture. The two frames below then let client B receive them normally, which the check on
	// Rounds confirms.
	Session.Server.TickFlush();
	for (std::vector<uint8>& Packet : ToB.GetInFlight())
	{
		Captured.push_back(std::move(Packet));
	}
	// Acks are not messages.
	std::erase_if(Captured, [](const std::vector<uint8>& Packet) { return Packet.empty() || Packet[0] != 1; });
	Session.Frames(2);
	ANetTestActor* Copy = Session.OnB(Actor);
	ASSERT_NE(Copy, nullptr);
	ASSERT_EQ(Part(Copy, GunIndex)->Rounds, 5);
	// Both opens, the multicast and the update.
	ASSERT_EQ(Captured.size(), 4u);

	const int32 ActorsBefore = int32(Session.WorldB->GetActors().size());
	const uint64 MalformedBefore = Session.ClientB.GetStats().Malformed;
	uint64 Fed = 0;
	for (const std::vector<uint8>& Packet : Captured)
	{
		Fed += FeedPrefixes(ToB, Packet);
	}
	Part(Actor, GunIndex)->Rounds = 6;
	Session.Frames(2);
	// The counts must match exactly: a smaller number would mean that some prefix was taken as a
	// complete message, and a second entry in ShotsReceived that a cut-off multicast had run.
	EXPECT_EQ(Session.ClientB.GetStats().Malformed - MalformedBefore, Fed);
	EXPECT_EQ(int32(Session.WorldB->GetActors().size()), ActorsBefore);
	EXPECT_EQ(Part(Copy, GunIndex)->ShotsReceived, std::vector<int32>{1});
	EXPECT_EQ(Part(Copy, GunIndex)->Loaded, (TArray<int32>{1, 2, 3}));
	EXPECT_TRUE(Part(Copy, SpareIndex)->bFiring);
	// The connection still works.
	EXPECT_EQ(Part(Copy, GunIndex)->Rounds, 6);

	// A client that does not hold the actor yet: no prefix of its open spawns anything, and the
	// whole open brings the components' state along.
	const uint32 NetId = Session.Server.GetNetId(Actor);
	// Skips the 5 bytes of the reliable header, then reads the kind and the actor id. The reads
	// come first in the condition, so Kind and Id are not compared unless both were filled in.
	const auto IsOpenOfActor = [NetId](const std::vector<uint8>& Packet) {
		FNetReader Reader(Packet.data() + 5, Packet.size() - 5);
		uint8 Kind;
		uint32 Id;
		return Reader.ReadByte(Kind) && Reader.ReadUInt32(Id) && Kind == uint8(ENetMessageKind::Open) && Id == NetId;
	};
	const auto OpenPacket = std::find_if(Captured.begin(), Captured.end(), IsOpenOfActor);
	ASSERT_NE(OpenPacket, Captured.end());
	// A new session whose client B has not met this actor. The packet was recorded in the other
	// session, and its id has to be free here, which the FindActor check below confirms after the
	// prefixes.
	FNetTestSession Fresh;
	Fresh.Frames(2);
	FNetWire& ToFresh = Fresh.ClientB.GetEndpoint()->GetIncoming();
	const uint64 FreshMalformedBefore = Fresh.ClientB.GetStats().Malformed;
	const uint64 FreshFed = FeedPrefixes(ToFresh, *OpenPacket);
	Fresh.Frame();
	EXPECT_EQ(Fresh.ClientB.GetStats().Malformed - FreshMalformedBefore, FreshFed);
	EXPECT_EQ(Fresh.ClientB.FindActor(NetId), nullptr);
	std::vector<uint8> Whole(OpenPacket->begin() + 4, OpenPacket->end());
	Whole[0] = 0;
	ToFresh.Send(std::move(Whole));
	Fresh.Frame();
	const ANetTestActor* FreshCopy = Cast<ANetTestActor>(Fresh.ClientB.FindActor(NetId));
	ASSERT_NE(FreshCopy, nullptr);
	EXPECT_EQ(Part(FreshCopy, GunIndex)->Loaded, (TArray<int32>{1, 2, 3}));
	// The open was captured before Rounds became 5 and then 6, so it carries the default 30. A
	// value other than -1 also shows that begin-play ran on the copy.
	EXPECT_EQ(Part(FreshCopy, GunIndex)->RoundsAtBeginPlay, 30);
}

namespace
{
// Components the level gives its turret on top of its class's root, as a map places them.
constexpr uint16 TurretGunIndex = 1;

// Places the level's turret in World as every machine's level does: named, of the test class, with a
// replicated gun that the class itself does not build.
ANetTestActor* PlaceLevelTurret(UWorld& World, AActor* Owner = nullptr, const char* Name = "Turret", const UClass* Class = nullptr,
	bool bReplicates = true)
{
	// Deferred construction leaves a gap in which the replication flags and the extra gun are set
	// before spawning finishes. bNetStartup marks the actor as part of the level, and its name is
	// what lets a client pair its own copy with the server's. A null Class means the plain test
	// class.
	FActorSpawnParameters Params;
	Params.Name = FName(Name);
	Params.Owner = Owner;
	Params.bDeferConstruction = true;
	const FTransform Transform(FVector(5.f, 6.f, 7.f));
	ANetTestActor* Actor = World.SpawnActor<ANetTestActor>(Class ? Class : NetTestActorClass(), Transform, Params);
	check(Actor);
	Actor->bReplicates = bReplicates;
	Actor->bNetStartup = true;
	Actor->CreateComponent<UNetTestComponent>(FName("Gun"));
	UGameplayStatics::FinishSpawningActor(Actor, Transform);
	return Actor;
}

int32 CountOfClass(const UWorld& World, const UClass* Class)
{
	int32 Count = 0;
	for (const AActor* Actor : World.GetActors())
	{
		Count += Actor->GetClass() == Class ? 1 : 0;
	}
	return Count;
}
}

TEST(NetComponent, LevelActorsAreTheClientsCopiesWithEveryComponentTheLevelGaveThem)
{
	FNetTestSession Session;
	FNetLogCapture Log;
	// Owned by client A through its player; the level's copies on the clients have no owner yet.
	ANetTestActor* Turret = PlaceLevelTurret(Session.ServerWorld.Get(), Session.PlayerA);
	ANetTestActor* LevelA = PlaceLevelTurret(Session.WorldA.Get());
	ANetTestActor* LevelB = PlaceLevelTurret(Session.WorldB.Get());
	// Until its channel opens a client's level turret is already a proxy: it acts as no authority.
	EXPECT_EQ(LevelA->GetLocalRole(), ROLE_SimulatedProxy);
	EXPECT_EQ(LevelA->GetRemoteRole(), ROLE_Authority);
	EXPECT_TRUE(Turret->HasAuthority());
	Part(Turret, TurretGunIndex)->Rounds = 12;
	Session.Frames(2);

	ASSERT_EQ(Session.OnA(Turret), LevelA);
	ASSERT_EQ(Session.OnB(Turret), LevelB);
	// Both copies start as simulated proxies. The open makes A's autonomous, because the turret's
	// owner is client A's player, and fills in the owner, which its level did not set.
	EXPECT_EQ(LevelA->GetLocalRole(), ROLE_AutonomousProxy);
	EXPECT_EQ(LevelB->GetLocalRole(), ROLE_SimulatedProxy);
	EXPECT_EQ(LevelA->GetOwner(), Session.OnA(Session.PlayerA));
	// No second turret was spawned beside the level's.
	EXPECT_EQ(CountOfClass(Session.WorldA.Get(), NetTestActorClass()), 2);
	EXPECT_EQ(CountOfClass(Session.WorldB.Get(), NetTestActorClass()), 2);
	EXPECT_EQ(Part(LevelA, TurretGunIndex)->Rounds, 12);
	EXPECT_EQ(Part(LevelB, TurretGunIndex)->Rounds, 12);

	Part(Turret, TurretGunIndex)->Rounds = 11;
	Part(Turret, TurretGunIndex)->ShotMulticast(1);
	Part(LevelA, TurretGunIndex)->ServerFire(2);
	// Copies that are not the owner's may call every frame (a barrel's aim does): one line says it.
	Part(LevelB, TurretGunIndex)->ServerFire(3);
	Part(LevelB, TurretGunIndex)->ServerFire(4);
	Session.Frames(3);
	for (const ANetTestActor* Level : {LevelA, LevelB})
	{
		EXPECT_EQ(Part(Level, TurretGunIndex)->Rounds, 11);
		EXPECT_EQ(Part(Level, TurretGunIndex)->ShotsReceived, std::vector<int32>{1});
	}
	EXPECT_EQ(Part(Turret, TurretGunIndex)->FireCalls, std::vector<int32>{2});
	EXPECT_EQ(Log.Count("does not own"), 1);
	EXPECT_EQ(Log.Count("has no component"), 0);

	// The server's close takes the level's copy away.
	Turret->Destroy();
	Session.Frames(2);
	FUObjectArray::Get().CollectGarbage();
	EXPECT_EQ(CountOfClass(Session.WorldA.Get(), NetTestActorClass()), 1);
	EXPECT_EQ(Session.ClientA.GetStats().Malformed, 0u);
}

TEST(NetComponent, ALevelActorTheClientDoesNotHoldArrivesAsACopyOfItsClass)
{
	struct FCase
	{
		const char* Name;
		const char* ClientName; ///< Null: the client's level has no turret.
		bool bOtherClass;
		bool bReplicates; ///< Of the client's own turret.
	};
	// In these cases client A's level has no actor that fits the server's turret: none at all,
	// another name, another class, or one that does not replicate. The client must then spawn a
	// fresh copy and leave its own actor alone.
	const FCase Cases[] = {
		{"NotInTheClientsLevel", nullptr, false, true},
		{"OtherName", "Sentry", false, true},
		{"OtherClass", "Turret", true, true},
		{"OwnActorThatDoesNotReplicate", "Turret", false, false},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FNetTestSession Session;
		FNetLogCapture Log;
		ANetTestActor* Turret = PlaceLevelTurret(Session.ServerWorld.Get());
		ANetTestActor* Own = Case.ClientName
			? PlaceLevelTurret(Session.WorldA.Get(), nullptr, Case.ClientName, Case.bOtherClass ? ArmedActorClass() : nullptr, Case.bReplicates)
			: nullptr;
		Session.Frames(2);
		const ANetTestActor* Copy = Session.OnA(Turret);
		ASSERT_NE(Copy, nullptr);
		EXPECT_NE(Copy, Own);
		EXPECT_EQ(Copy->GetClass(), NetTestActorClass());
		// Just the root: the gun was added by the server's level, not by the class, so a copy
		// built from the class lacks it.
		EXPECT_EQ(Copy->GetComponents().size(), 1u);
		// Client B's level has no turret in any of the cases, so its miss adds a second line to
		// client A's.
		EXPECT_EQ(Log.Count("no free actor Turret"), 2);
		if (Own)
		{
			// The client's own actor stays as its level made it: a proxy when it replicates, its
			// own authority otherwise.
			EXPECT_EQ(Own->GetLocalRole(), Case.bReplicates ? ROLE_SimulatedProxy : ROLE_Authority);
			EXPECT_EQ(Session.ClientA.GetNetId(Own), 0u);
		}
	}
}
