/*
 * Implements the actor and the three-world session that the network tests share. Each remote call
 * of the actor looks up its reflected function and passes it with the arguments to
 * ProcessRemoteCall, while the _Implementation functions just append to vectors that tests read
 * afterwards. The session runs one server and two clients by hand from a single clock, and each
 * frame receives, ticks the worlds and then sends. Server actors are spawned deferred, so their
 * replicated values are in place before begin-play.
 */
#include "NetTestSession.h"

namespace
{
constexpr EFunctionFlags Multicast = FUNC_Net | FUNC_NetMulticast | FUNC_Event | FUNC_Public;
constexpr EFunctionFlags ServerFunction = FUNC_Net | FUNC_NetServer | FUNC_NetReliable | FUNC_NetValidate | FUNC_Public;

const FFunction* FindTestFunction(const char* Name)
{
	const FFunction* Function = ANetTestActor::StaticClass()->FindFunctionByName(FName(Name));
	// Functions are found by name, so a string that does not match the registration below stops
	// the test here instead of passing null on.
	check(Function);
	return Function;
}
}

IMPLEMENT_CLASS(ANetTestActor, "NetTestActor", "/Script/Tests", CLASS_Native, [](TClassBuilder<ANetTestActor>& B) {
	TJ_PROPERTY(B, ANetTestActor, InitialValue, CPF_BlueprintVisible | CPF_Net);
	TJ_PROPERTY(B, ANetTestActor, Health, CPF_BlueprintVisible | CPF_Net);
	TJ_PROPERTY(B, ANetTestActor, Tags, CPF_BlueprintVisible | CPF_Net);
	TJ_PROPERTY(B, ANetTestActor, Target, CPF_BlueprintVisible | CPF_Net);
	B.Function<&ANetTestActor::ReliableMulticast_Implementation>("ReliableMulticast", Multicast | FUNC_NetReliable, {"Sequence"});
	B.Function<&ANetTestActor::UnreliableMulticast_Implementation>("UnreliableMulticast", Multicast, {"Sequence"});
	B.Function<&ANetTestActor::ArgsMulticast_Implementation>("ArgsMulticast", Multicast | FUNC_NetReliable,
		{"Where", "Direction", "Who", "Kind", "Label"});
	B.Function<&ANetTestActor::ServerSetValue_Implementation>("ServerSetValue", ServerFunction, {"Value", "Location"});
	// Goes with the FUNC_NetValidate flag of ServerSetValue and takes the same parameters; it
	// returns false for a negative Value.
	B.Function<&ANetTestActor::ServerSetValue_Validate>("ServerSetValue_Validate", FUNC_Public, {"Value", "Location"});
})

ANetTestActor::ANetTestActor()
{
	PrimaryActorTick.bCanEverTick = true;
}

// A replicated property needs both the CPF_Net flag in the registration above and an entry in this
// list, so change the two together.
void ANetTestActor::GetLifetimeReplicatedProps(std::vector<FLifetimeProperty>& OutLifetimeProps) const
{
	Super::GetLifetimeReplicatedProps(OutLifetimeProps);
	DOREPLIFETIME_CONDITION(ANetTestActor, InitialValue, COND_InitialOnly);
	DOREPLIFETIME(ANetTestActor, Health);
	DOREPLIFETIME(ANetTestActor, Tags);
	DOREPLIFETIME(ANetTestActor, Target);
}

void ANetTestActor::BeginPlay()
{
	// Both values are recorded before Super::BeginPlay runs, so the record shows what had arrived
	// by then and not what begin-play itself changed.
	InitialValueAtBeginPlay = InitialValue;
	HealthAtBeginPlay = Health;
	Super::BeginPlay();
}

void ANetTestActor::ReliableMulticast(int32 Sequence)
{
	// The static local makes the lookup happen once, on the first call; the other remote calls do
	// the same.
	static const FFunction* Function = FindTestFunction("ReliableMulticast");
	ProcessRemoteCall<&ANetTestActor::ReliableMulticast_Implementation>(this, Function, Sequence);
}

void ANetTestActor::UnreliableMulticast(int32 Sequence)
{
	static const FFunction* Function = FindTestFunction("UnreliableMulticast");
	ProcessRemoteCall<&ANetTestActor::UnreliableMulticast_Implementation>(this, Function, Sequence);
}

void ANetTestActor::ArgsMulticast(FVector_NetQuantize Where, FVector_NetQuantizeNormal Direction, AActor* Who, TSubclassOf<AActor> Kind, FName Label)
{
	static const FFunction* Function = FindTestFunction("ArgsMulticast");
	ProcessRemoteCall<&ANetTestActor::ArgsMulticast_Implementation>(this, Function, Where, Direction, Who, Kind, Label);
}

void ANetTestActor::ArgsMulticast_Implementation(FVector_NetQuantize Where, FVector_NetQuantizeNormal Direction, AActor* Who,
	TSubclassOf<AActor> Kind, FName Label)
{
	ArgsReceived.push_back({Where, Direction, Who, Kind.Get(), Label});
}

void ANetTestActor::ServerSetValue(int32 Value, FVector_NetQuantize Location)
{
	static const FFunction* Function = FindTestFunction("ServerSetValue");
	ProcessRemoteCall<&ANetTestActor::ServerSetValue_Implementation>(this, Function, Value, Location);
}

void ANetTestActor::ServerSetValue_Implementation(int32 Value, FVector_NetQuantize Location)
{
	ServerValues.push_back(Value);
	ServerLocations.push_back(Location);
}

UClass* NetTestActorClass()
{
	// Built on the first call and then shared by all tests in the process, so the class pointer
	// stays the same between sessions and can be compared directly.
	static UClass* Class = [] {
		UClass* Content = ContentClass::Create("NetTestActor_Content", ANetTestActor::StaticClass(), "/Game/Net");
		Content->ContentConstructors.push_back([](UObject& Object) {
			static_cast<AActor&>(Object).CreateComponent<USceneComponent>(FName("Root"));
		});
		return Content;
	}();
	return Class;
}

// The clock and worlds are declared before the server and clients, so they exist when their
// references are passed on. World B gets its origin before its client is added, and PlayerA is
// spawned before client A is added because AddClient takes it as an argument. Client B joins
// without a player.
FNetTestSession::FNetTestSession(const FNetLinkSettings& Settings) : Server(ServerWorld.Get(), Clock, Settings), ClientA(WorldA.Get()), ClientB(WorldB.Get())
{
	WorldB->SetNewWorldOrigin(OriginB);
	PlayerA = Spawn(FVector(0.f, 0.f, 100.f));
	Server.AddClient(ClientA, PlayerA);
	Server.AddClient(ClientB);
}

void FNetTestSession::Frame(float DeltaSeconds)
{
	// The clock moves first so that packets due in this frame can be read in it. Sending comes
	// last so that it includes what the world ticks changed. Without latency, a server change in
	// frame 1 is flushed at its end, read by the clients in frame 2, and the ack reaches the
	// server in frame 3.
	Clock.Advance(DeltaSeconds);
	Server.TickDispatch();
	ClientA.TickDispatch();
	ClientB.TickDispatch();
	ServerWorld.Tick(DeltaSeconds);
	WorldA.Tick(DeltaSeconds);
	WorldB.Tick(DeltaSeconds);
	Server.TickFlush();
	ClientA.TickFlush();
	ClientB.TickFlush();
}

bool FNetTestSession::Settle(int32 MaxFrames)
{
	for (int32 Index = 0; Index < MaxFrames; ++Index)
	{
		Frame();
		// Each end tracks its own unacknowledged messages, so both the clients and the server's
		// connections have to be empty. At least one frame runs before the first check, and false
		// means that messages were still open after MaxFrames.
		bool bSettled = ClientA.GetEndpoint()->NumUnacked() == 0 && ClientB.GetEndpoint()->NumUnacked() == 0;
		for (int32 Connection = 0; Connection < Server.NumConnections(); ++Connection)
		{
			bSettled = bSettled && Server.GetConnection(Connection).GetEndpoint().NumUnacked() == 0;
		}
		if (bSettled)
		{
			// One more frame delivers what the last acks confirmed but the client has not read yet.
			Frames(2);
			return true;
		}
	}
	return false;
}

ANetTestActor* FNetTestSession::Spawn(const FVector& Location, bool bReplicates, AActor* Owner, int32 InitialValue)
{
	const FTransform Transform(FRotator(10.f, 45.f, 0.f), Location);
	ANetTestActor* Actor = ServerWorld->SpawnActorDeferred<ANetTestActor>(NetTestActorClass(), Transform, Owner);
	check(Actor);
	// These values must be set between the deferred spawn and FinishSpawningActor, since BeginPlay
	// copies InitialValue.
	Actor->bReplicates = bReplicates;
	Actor->InitialValue = InitialValue;
	UGameplayStatics::FinishSpawningActor(Actor, Transform);
	return Actor;
}
