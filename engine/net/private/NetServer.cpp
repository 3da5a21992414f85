#include "NetMessages.h"

#include <algorithm>

namespace
{
// Writes (index, value) for every property of Object that this connection is to get now and
// returns how many. bInitial: the first send to this connection, in which every property goes
// (those sent only once included); afterwards only those whose bytes differ from the last sent.
uint16 WriteProperties(FNetWriter& Values, const std::vector<FNetReplicatedProperty>& Properties, const UObject* Object,
	std::vector<std::vector<uint8>>& LastSent, bool bOwned, bool bInitial, const INetObjectMap& Objects)
{
	FNetWriter One;
	uint16 Count = 0;
	for (size_t Index = 0; Index < Properties.size() && Index < LastSent.size(); ++Index)
	{
		const FNetReplicatedProperty& Entry = Properties[Index];
		if ((Entry.Condition == COND_OwnerOnly && !bOwned) || (Entry.Condition == COND_SkipOwner && bOwned)
			|| (Entry.Condition == COND_InitialOnly && !bInitial))
		{
			continue;
		}
		// Compared as bytes, not values: a reference that travelled as null because its actor had
		// no channel yet differs once that channel is open, and a NaN equals itself here.
		One.Reset();
		NetSerialize::WriteValue(One, *Entry.Property->Type, Entry.Property->ContainerPtrToValuePtr(Object), &Objects);
		if (!bInitial && One.GetBuffer() == LastSent[Index])
		{
			continue;
		}
		if (One.HasUnsendable())
		{
			// No client takes a NaN or an infinity: the client keeps what it has until the value is
			// finite again. Kept as last sent, so that the line comes once per value, not per frame.
			UE_LOG(LogNet, Warning, "{} of {} not sent: it is not finite or not a unit normal", Entry.Property->Name.ToString(), Object->GetName());
			LastSent[Index] = One.GetBuffer();
			continue;
		}
		Values.WriteUInt16(uint16(Index));
		Values.WriteBytes(One.GetBuffer());
		++Count;
		if (Entry.Condition != COND_InitialOnly)
		{
			LastSent[Index] = One.GetBuffer();
		}
	}
	return Count;
}
}

FNetConnection::FNetConnection(int32 InIndex, std::shared_ptr<FNetLink> InLink, AActor* InOwnedActor)
	: Index(InIndex), Link(std::move(InLink)), Endpoint(Link->ToClient, Link->ToServer), OwnedActor(InOwnedActor)
{
}

bool FNetConnection::IsOwnedBy(const AActor* Actor) const
{
	return NetMessages::IsInOwnerChain(Actor, OwnedActor.Get());
}

uint32 FNetConnection::GetNetIdForObject(const UObject* Object) const
{
	// A reference to an actor this client does not hold yet travels as null; the property is sent
	// again once its bytes change, which they do when the channel opens.
	const AActor* Actor = Cast<AActor>(Object);
	const uint32 NetId = Actor && Server ? Server->GetNetId(Actor) : 0;
	return NetId != 0 && HasChannel(NetId) ? NetId : 0;
}

UObject* FNetConnection::GetObjectForNetId(uint32 NetId) const
{
	return HasChannel(NetId) && Server ? Server->FindActor(NetId) : nullptr;
}

FNetServer::FNetServer(UWorld& InWorld, const FNetClock& InClock, const FNetLinkSettings& InDefaultSettings)
	: World(InWorld), WorldRef(&InWorld), Clock(InClock), DefaultSettings(InDefaultSettings)
{
	check(!World.NetDriver);
	World.NetDriver = this;
}

FNetServer::~FNetServer()
{
	if (UWorld* Live = WorldRef.Get(); Live && Live->NetDriver == this)
	{
		Live->NetDriver = nullptr;
	}
}

int32 FNetServer::AddClient(FNetClient& Client, AActor* OwnedActor)
{
	return AddClient(Client, OwnedActor, DefaultSettings);
}

int32 FNetServer::AddClient(FNetClient& Client, AActor* OwnedActor, const FNetLinkSettings& Settings)
{
	check(!Client.IsConnected());
	check(!OwnedActor || OwnedActor->GetWorld() == &World);
	FNetLinkSettings LinkSettings = Settings;
	// Connections made with the same settings still lose different packets.
	LinkSettings.Seed = int32(uint32(Settings.Seed) + uint32(Connections.size()) * 7919u);
	auto Link = std::make_shared<FNetLink>(Clock, LinkSettings);
	const int32 Index = int32(Connections.size());
	auto Connection = std::make_unique<FNetConnection>(Index, Link, OwnedActor);
	Connection->Server = this;
	Connections.push_back(std::move(Connection));
	Client.Connect(std::move(Link));
	return Index;
}

void FNetServer::SetLinkSettings(int32 ConnectionIndex, const FNetLinkSettings& Settings)
{
	FNetConnection& Connection = GetConnection(ConnectionIndex);
	FNetLinkSettings Upstream = Settings;
	Upstream.Seed = int32(uint32(Settings.Seed) * 2654435761u + 1u);
	Connection.Link->ToClient.SetSettings(Settings);
	Connection.Link->ToServer.SetSettings(Upstream);
}

uint32 FNetServer::GetNetId(const AActor* Actor) const
{
	// The id is checked against the live actor: a freed actor's address may come back as another's.
	const auto It = NetIdsByActor.find(Actor);
	return It != NetIdsByActor.end() && FindActor(It->second) == Actor ? It->second : 0;
}

AActor* FNetServer::FindActor(uint32 NetId) const
{
	const auto It = ActorsByNetId.find(NetId);
	return It != ActorsByNetId.end() ? It->second.Get() : nullptr;
}

uint32 FNetServer::AssignNetId(AActor* Actor)
{
	if (const uint32 Existing = GetNetId(Actor))
	{
		return Existing;
	}
	const uint32 NetId = NextNetId++;
	ActorsByNetId.emplace(NetId, TWeakObjectPtr<AActor>(Actor));
	// Replaces what a freed actor at the same address may have left.
	NetIdsByActor.insert_or_assign(Actor, NetId);
	return NetId;
}

bool FNetServer::ShouldReplicate(const AActor* Actor) const
{
	return Actor && Actor->bReplicates && Actor->IsActorInitialized() && !Actor->IsPendingKill() && Actor->GetWorld() == &World
		&& Actor->HasAuthority();
}

bool FNetServer::IsNetRelevant(const AActor* Actor)
{
	// A dormant actor — hidden, not ticking, without collision — has nothing to show or do on a
	// client: its channel waits until it wakes. A bullet that is pooled before its first replication
	// (a point-blank stop) thus never reaches clients as a copy that flies on its own, while a bullet
	// class that is hidden by default still replicates while it flies.
	if (!Actor->IsHidden() || Actor->IsActorTickEnabled())
	{
		return true;
	}
	for (const TObjectPtr<UActorComponent>& Component : Actor->GetComponents())
	{
		const UPrimitiveComponent* Primitive = Cast<UPrimitiveComponent>(Component.Get());
		if (Primitive && Primitive->GetBody() && Actor->GetActorEnableCollision()
			&& Primitive->GetCollisionEnabled() != ECollisionEnabled::NoCollision)
		{
			return true;
		}
	}
	return false;
}

bool FNetServer::EnsureChannel(FNetConnection& Connection, AActor* Actor, int32 Depth)
{
	if (const uint32 Known = GetNetId(Actor); Known && Connection.HasChannel(Known))
	{
		return true;
	}
	// The owner opens first, so that the copy's owner resolves on arrival.
	AActor* Owner = Actor->GetOwner();
	if (Owner && ShouldReplicate(Owner) && Depth < NetMessages::MaxOwnerDepth)
	{
		EnsureChannel(Connection, Owner, Depth + 1);
	}
	const FTransform Transform = Actor->GetActorTransform();
	const FVector SharedLocation = UGameplayStatics::RebaseLocalOriginOntoZero(&World, Transform.GetLocation());
	if (!NetMessages::IsFinite(SharedLocation) || !NetMessages::IsFinite(Transform.GetScale3D()) || !NetMessages::IsFinite(Transform.GetRotation()))
	{
		// No client takes a transform that is not finite; the channel opens once it is. Said once
		// per actor, not per frame.
		if (NonFiniteActors.insert(FWeakObjectPtr(Actor).GetHashKey()).second)
		{
			UE_LOG(LogNet, Warning, "Channel for {} not opened: its transform is not finite", Actor->GetName());
		}
		return false;
	}
	const uint32 NetId = AssignNetId(Actor);
	if (Actor->GetRemoteRole() == ROLE_None)
	{
		Actor->SetRoles(ROLE_Authority, ROLE_SimulatedProxy);
	}

	NonFiniteActors.erase(FWeakObjectPtr(Actor).GetHashKey());
	const bool bOwned = Connection.IsOwnedBy(Actor);
	FNetWriter Writer;
	Writer.WriteByte(uint8(ENetMessageKind::Open));
	Writer.WriteUInt32(NetId);
	Writer.WriteString(Actor->GetClass()->GetPathName());
	Writer.WriteUInt32(Connection.GetNetIdForObject(Owner));
	Writer.WriteByte(uint8((bOwned ? NetMessages::OpenFlagAutonomous : 0)
		| (Actor == Connection.GetOwnedActor() ? NetMessages::OpenFlagConnectionOwner : 0)
		| (Actor->bNetStartup ? NetMessages::OpenFlagStartup : 0)));
	if (Actor->bNetStartup)
	{
		// The client loaded the same level: its actor of this name is the copy, with every component
		// the level gave it, not only those of its class.
		Writer.WriteString(Actor->GetName());
	}
	Writer.WriteFloat(SharedLocation.X);
	Writer.WriteFloat(SharedLocation.Y);
	Writer.WriteFloat(SharedLocation.Z);
	const FQuat& Rotation = Transform.GetRotation();
	Writer.WriteFloat(Rotation.X);
	Writer.WriteFloat(Rotation.Y);
	Writer.WriteFloat(Rotation.Z);
	Writer.WriteFloat(Rotation.W);
	const FVector& Scale = Transform.GetScale3D();
	Writer.WriteFloat(Scale.X);
	Writer.WriteFloat(Scale.Y);
	Writer.WriteFloat(Scale.Z);

	// The channel exists before the properties are written, so that a property referring to the
	// actor itself names it.
	FNetConnection::FActorChannel& Channel = Connection.Channels[NetId];
	const std::vector<FNetReplicatedProperty>& Properties = GetNetReplicatedProperties(Actor->GetClass());
	Channel.LastSent.assign(Properties.size(), {});
	FNetWriter Values;
	Writer.WriteUInt16(WriteProperties(Values, Properties, Actor, Channel.LastSent, bOwned, true, Connection));
	Writer.WriteBytes(Values.GetBuffer());
	FNetWriter Blocks;
	Writer.WriteUInt16(WriteComponentBlocks(Blocks, Connection, Actor, Channel, bOwned, true));
	Writer.WriteBytes(Blocks.GetBuffer());
	Connection.Endpoint.Send(Writer.Release(), true);
	return true;
}

uint16 FNetServer::WriteComponentBlocks(FNetWriter& Section, FNetConnection& Connection, AActor* Actor, FNetConnection::FActorChannel& Channel,
	bool bOwned, bool bOpen)
{
	// Records of destroyed components go; a component that replaces one under the same name gets a
	// record of its own and is sent in full.
	std::erase_if(Channel.Components, [](const FNetConnection::FComponentChannel& Record) { return !IsValid(Record.Component.Get()); });
	FNetWriter Block;
	uint16 Written = 0;
	const std::vector<TObjectPtr<UActorComponent>>& Components = Actor->GetComponents();
	for (size_t Index = 0; Index < Components.size() && Index < NetMessages::MaxComponentIndex; ++Index)
	{
		UActorComponent* Component = Components[Index].Get();
		if (!IsValid(Component) || !Component->GetIsReplicated())
		{
			continue;
		}
		const std::vector<FNetReplicatedProperty>& Properties = GetNetReplicatedProperties(Component->GetClass());
		if (Properties.empty())
		{
			continue;
		}
		auto Record = std::find_if(Channel.Components.begin(), Channel.Components.end(),
			[Component](const FNetConnection::FComponentChannel& Existing) { return Existing.Component.Get() == Component; });
		const bool bInitial = bOpen || Record == Channel.Components.end();
		if (Record == Channel.Components.end())
		{
			Channel.Components.push_back({TWeakObjectPtr<UActorComponent>(Component), {}});
			Record = Channel.Components.end() - 1;
		}
		if (bInitial)
		{
			Record->LastSent.assign(Properties.size(), {});
		}
		Block.Reset();
		FNetWriter Values;
		const uint16 Count = WriteProperties(Values, Properties, Component, Record->LastSent, bOwned, bInitial, Connection);
		if (Count == 0)
		{
			continue;
		}
		Block.WriteUInt16(Count);
		Block.WriteBytes(Values.GetBuffer());
		Section.WriteUInt16(uint16(Index));
		Section.WriteString(Component->GetName());
		Section.WriteUInt32(uint32(Block.Num()));
		Section.WriteBytes(Block.GetBuffer());
		++Written;
	}
	return Written;
}

void FNetServer::SendPropertyUpdates(FNetConnection& Connection, AActor* Actor, FNetConnection::FActorChannel& Channel, uint32 NetId)
{
	const std::vector<FNetReplicatedProperty>& Properties = GetNetReplicatedProperties(Actor->GetClass());
	const bool bOwned = Connection.IsOwnedBy(Actor);
	// Every replicating actor comes here in every flush: nothing is allocated until something changed.
	FNetWriter Values;
	const uint16 Changed = WriteProperties(Values, Properties, Actor, Channel.LastSent, bOwned, false, Connection);
	FNetWriter Blocks;
	const uint16 ChangedComponents = WriteComponentBlocks(Blocks, Connection, Actor, Channel, bOwned, false);
	if (Changed == 0 && ChangedComponents == 0)
	{
		return;
	}
	FNetWriter Writer;
	Writer.WriteByte(uint8(ENetMessageKind::PropertyUpdate));
	Writer.WriteUInt32(NetId);
	Writer.WriteUInt16(Changed);
	Writer.WriteBytes(Values.GetBuffer());
	Writer.WriteUInt16(ChangedComponents);
	Writer.WriteBytes(Blocks.GetBuffer());
	Connection.Endpoint.Send(Writer.Release(), true);
}

void FNetServer::TickDispatch()
{
	for (const std::unique_ptr<FNetConnection>& Connection : Connections)
	{
		Inbox.clear();
		Connection->Endpoint.Receive(Inbox);
		// Handlers may send (a server function that multicasts); the inbox is this connection's alone.
		std::vector<std::vector<uint8>> Messages = std::move(Inbox);
		for (const std::vector<uint8>& Message : Messages)
		{
			HandleMessage(*Connection, Message);
		}
		if (Connection->Endpoint.HasTimedOut())
		{
			CloseConnection(*Connection);
		}
	}
}

void FNetServer::CloseConnection(FNetConnection& Connection)
{
	// A client that has gone silent would otherwise keep every reliable message sent to it, and get
	// more each frame, for ever. The connection stays in its slot (indices name connections) but sends
	// nothing more and holds nothing.
	UE_LOG(LogNet, Warning, "Connection {}: closed: nothing heard from the client for {} s; {} channels and {} unacknowledged messages dropped",
		Connection.Index, Connection.Link->ToClient.GetSettings().TimeoutSeconds, Connection.Channels.size(), Connection.Endpoint.NumUnacked());
	Connection.Channels.clear();
	Connection.Endpoint.Close();
}

void FNetServer::TickFlush()
{
	const std::vector<AActor*> Actors = World.GetActors();
	for (const std::unique_ptr<FNetConnection>& Connection : Connections)
	{
		if (!Connection->IsOpen())
		{
			continue;
		}
		// Spawn order: an actor's channel opens before those of actors spawned after it.
		for (AActor* Actor : Actors)
		{
			if (!ShouldReplicate(Actor))
			{
				continue;
			}
			const uint32 Known = GetNetId(Actor);
			if (Known != 0 && Connection->HasChannel(Known))
			{
				SendPropertyUpdates(*Connection, Actor, Connection->Channels[Known], Known);
			}
			else if (IsNetRelevant(Actor))
			{
				EnsureChannel(*Connection, Actor, 0);
			}
		}
		Connection->Endpoint.Flush();
	}
}

bool FNetServer::ProcessRemoteFunction(AActor* Actor, const FFunction* Function, void* Parms)
{
	if (!Actor || !Function || !Function->HasAnyFunctionFlags(FUNC_NetMulticast) || !Actor->HasAuthority())
	{
		// Server functions called here run here; anything else is not this driver's to route.
		return false;
	}
	const uint32 NetId = GetNetId(Actor);
	bool bMissing = false;
	std::vector<uint8> Message;
	for (const std::unique_ptr<FNetConnection>& Connection : Connections)
	{
		if (!Connection->IsOpen())
		{
			continue;
		}
		if (NetId == 0 || !Connection->HasChannel(NetId))
		{
			bMissing = true;
			continue;
		}
		// Object parameters resolve per connection: each client knows its own channels.
		Message = NetMessages::WriteRemoteCall(NetId, *Function, Parms, *Connection);
		if (Message.empty())
		{
			UE_LOG(LogNet, Warning, "Multicast {} on {} not sent: a parameter is not finite or not a unit normal", Function->Name.ToString(), Actor->GetName());
			return false;
		}
		Connection->Endpoint.Send(std::move(Message), Function->HasAnyFunctionFlags(FUNC_NetReliable));
	}
	if (bMissing && Actor->bReplicates)
	{
		UE_LOG(LogNet, Log, "Multicast {} on {} not sent to clients without its channel yet", Function->Name.ToString(), Actor->GetName());
	}
	return false;
}

bool FNetServer::ProcessComponentRemoteFunction(UActorComponent* Component, const FFunction* Function, void* Parms)
{
	AActor* Actor = Component ? Component->GetOwner() : nullptr;
	if (!Actor || !Function || !Function->HasAnyFunctionFlags(FUNC_NetMulticast) || !Actor->HasAuthority())
	{
		// As for actors: server functions called here run here at once.
		return false;
	}
	// A component that does not replicate has no copy to run on: its multicasts run here only.
	const int32 ComponentIndex = NetMessages::FindComponentIndex(*Actor, Component);
	if (!Component->GetIsReplicated() || ComponentIndex < 0)
	{
		return false;
	}
	const uint32 NetId = GetNetId(Actor);
	bool bMissing = false;
	for (const std::unique_ptr<FNetConnection>& Connection : Connections)
	{
		if (!Connection->IsOpen())
		{
			continue;
		}
		if (NetId == 0 || !Connection->HasChannel(NetId))
		{
			bMissing = true;
			continue;
		}
		std::vector<uint8> Message = NetMessages::WriteComponentRemoteCall(NetId, *Component, uint16(ComponentIndex), *Function, Parms, *Connection);
		if (Message.empty())
		{
			UE_LOG(LogNet, Warning, "Multicast {} on component {} of {} not sent: a parameter is not finite or not a unit normal", Function->Name.ToString(),
				Component->GetName(), Actor->GetName());
			return false;
		}
		Connection->Endpoint.Send(std::move(Message), Function->HasAnyFunctionFlags(FUNC_NetReliable));
	}
	if (bMissing && Actor->bReplicates)
	{
		UE_LOG(LogNet, Log, "Multicast {} on component {} of {} not sent to clients without its channel yet", Function->Name.ToString(),
			Component->GetName(), Actor->GetName());
	}
	return false;
}

void FNetServer::NotifyActorDestroyed(AActor* Actor)
{
	NonFiniteActors.erase(FWeakObjectPtr(Actor).GetHashKey());
	const uint32 NetId = GetNetId(Actor);
	if (NetId == 0)
	{
		return;
	}
	for (const std::unique_ptr<FNetConnection>& Connection : Connections)
	{
		if (Connection->Channels.erase(NetId) != 0)
		{
			FNetWriter Writer;
			Writer.WriteByte(uint8(ENetMessageKind::Close));
			Writer.WriteUInt32(NetId);
			Connection->Endpoint.Send(Writer.Release(), true);
		}
	}
	ActorsByNetId.erase(NetId);
	NetIdsByActor.erase(Actor);
}

void FNetServer::HandleMessage(FNetConnection& Connection, const std::vector<uint8>& Message)
{
	FNetReader Reader(Message);
	uint8 Kind;
	if (!Reader.ReadByte(Kind))
	{
		++Connection.Endpoint.GetMutableStats().Malformed;
		UE_LOG(LogNet, Warning, "Connection {}: dropped an empty message", Connection.Index);
		return;
	}
	if (Kind == uint8(ENetMessageKind::RpcReliable) || Kind == uint8(ENetMessageKind::RpcUnreliable))
	{
		HandleServerCall(Connection, Reader);
		return;
	}
	if (Kind == uint8(ENetMessageKind::ComponentRpcReliable) || Kind == uint8(ENetMessageKind::ComponentRpcUnreliable))
	{
		HandleComponentServerCall(Connection, Reader);
		return;
	}
	// Clients send nothing else: opens, updates and closes go from the server only.
	++Connection.Endpoint.GetMutableStats().Malformed;
	UE_LOG(LogNet, Warning, "Connection {}: dropped a message of kind {} ({} bytes) that clients do not send", Connection.Index, Kind,
		Message.size());
}

void FNetServer::HandleServerCall(FNetConnection& Connection, FNetReader& Reader)
{
	uint32 NetId;
	uint16 RPCId;
	if (!Reader.ReadUInt32(NetId) || !Reader.ReadUInt16(RPCId))
	{
		++Connection.Endpoint.GetMutableStats().Malformed;
		UE_LOG(LogNet, Warning, "Connection {}: dropped a truncated server call", Connection.Index);
		return;
	}
	AActor* Actor = Cast<AActor>(Connection.GetObjectForNetId(NetId));
	if (!IsValid(Actor))
	{
		UE_LOG(LogNet, Warning, "Connection {}: dropped a server call on unknown actor {}", Connection.Index, NetId);
		return;
	}
	const FFunction* Function = NetMessages::FindRemoteFunction(Actor->GetClass(), RPCId);
	if (!Function || !Function->HasAnyFunctionFlags(FUNC_NetServer))
	{
		++Connection.Endpoint.GetMutableStats().Malformed;
		UE_LOG(LogNet, Warning, "Connection {}: dropped call {} on {}: not a server function of {}", Connection.Index, RPCId,
			Actor->GetName(), Actor->GetClass()->GetName());
		return;
	}
	if (!Connection.IsOwnedBy(Actor))
	{
		UE_LOG(LogNet, Warning, "Connection {}: dropped server function {} on {}: the connection does not own it", Connection.Index,
			Function->Name.ToString(), Actor->GetName());
		return;
	}
	FFunctionParms Parms(*Function);
	if (!NetMessages::ReadParms(Reader, *Function, Parms.Data(), Connection))
	{
		++Connection.Endpoint.GetMutableStats().Malformed;
		UE_LOG(LogNet, Warning, "Connection {}: dropped server function {} on {}: the parameters do not decode", Connection.Index,
			Function->Name.ToString(), Actor->GetName());
		return;
	}
	if (!NetMessages::ValidateServerCall(*Actor, *Function, Parms.Data()))
	{
		UE_LOG(LogNet, Warning, "Connection {}: dropped server function {} on {}: its validation refused the call", Connection.Index,
			Function->Name.ToString(), Actor->GetName());
		return;
	}
	if (Function->Invoke)
	{
		Function->Invoke(Actor, Parms.Data());
	}
}

void FNetServer::HandleComponentServerCall(FNetConnection& Connection, FNetReader& Reader)
{
	uint32 NetId;
	uint16 ComponentIndex;
	std::string ComponentName;
	uint16 RPCId;
	if (!Reader.ReadUInt32(NetId) || !Reader.ReadUInt16(ComponentIndex) || !Reader.ReadString(ComponentName) || !Reader.ReadUInt16(RPCId))
	{
		++Connection.Endpoint.GetMutableStats().Malformed;
		UE_LOG(LogNet, Warning, "Connection {}: dropped a truncated component server call", Connection.Index);
		return;
	}
	AActor* Actor = Cast<AActor>(Connection.GetObjectForNetId(NetId));
	if (!IsValid(Actor))
	{
		UE_LOG(LogNet, Warning, "Connection {}: dropped a component server call on unknown actor {}", Connection.Index, NetId);
		return;
	}
	std::string Problem;
	UActorComponent* Component = NetMessages::FindReplicatedComponent(*Actor, ComponentIndex, ComponentName, Problem);
	if (!Component)
	{
		UE_LOG(LogNet, Warning, "Connection {}: dropped component server call {}: {}", Connection.Index, RPCId, Problem);
		return;
	}
	const FFunction* Function = NetMessages::FindRemoteFunction(Component->GetClass(), RPCId);
	if (!Function || !Function->HasAnyFunctionFlags(FUNC_NetServer))
	{
		++Connection.Endpoint.GetMutableStats().Malformed;
		UE_LOG(LogNet, Warning, "Connection {}: dropped call {} on component {} of {}: not a server function of {}", Connection.Index, RPCId,
			ComponentName, Actor->GetName(), Component->GetClass()->GetName());
		return;
	}
	if (!Connection.IsOwnedBy(Actor))
	{
		UE_LOG(LogNet, Warning, "Connection {}: dropped server function {} on component {} of {}: the connection does not own it",
			Connection.Index, Function->Name.ToString(), ComponentName, Actor->GetName());
		return;
	}
	FFunctionParms Parms(*Function);
	if (!NetMessages::ReadParms(Reader, *Function, Parms.Data(), Connection))
	{
		++Connection.Endpoint.GetMutableStats().Malformed;
		UE_LOG(LogNet, Warning, "Connection {}: dropped server function {} on component {} of {}: the parameters do not decode",
			Connection.Index, Function->Name.ToString(), ComponentName, Actor->GetName());
		return;
	}
	if (!NetMessages::ValidateServerCall(*Component, *Function, Parms.Data()))
	{
		UE_LOG(LogNet, Warning, "Connection {}: dropped server function {} on component {} of {}: its validation refused the call",
			Connection.Index, Function->Name.ToString(), ComponentName, Actor->GetName());
		return;
	}
	if (Function->Invoke)
	{
		Function->Invoke(Component, Parms.Data());
	}
}
