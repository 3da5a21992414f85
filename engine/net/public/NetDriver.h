#pragma once

#include "EngineMinimal.h"
#include "NetSerialization.h"
#include "NetTransport.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class FNetClient;

/// The two wires between a server and one client. Shared by both ends, so either may go first.
struct FNetLink
{
	FNetLink(const FNetClock& Clock, const FNetLinkSettings& Settings);

	FNetWire ToClient;
	FNetWire ToServer;
};

/// A replicated property of a class as the network layer sends it: an actor's lifetime properties
/// without the roles, which each end sets for itself, or a component's lifetime properties.
struct FNetReplicatedProperty
{
	const FProperty* Property = nullptr;
	ELifetimeCondition Condition = COND_None;
};

/// The replicated properties of Class (an actor or component class) in the order its
/// GetLifetimeReplicatedProps gives them; both ends index properties by their place in this list.
/// Built once per class.
const std::vector<FNetReplicatedProperty>& GetNetReplicatedProperties(const UClass* Class);

/// Server end of one client: the actor channels open to it and what it last got of each.
class FNetConnection : public INetObjectMap
{
public:
	FNetConnection(int32 InIndex, std::shared_ptr<FNetLink> InLink, AActor* InOwnedActor);

	int32 GetIndex() const { return Index; }
	/// The actor this connection owns (null when none); actors whose owner chain leads to it are
	/// owned too.
	AActor* GetOwnedActor() const { return OwnedActor.Get(); }
	/// True when Actor or an actor up its owner chain is this connection's owned actor.
	bool IsOwnedBy(const AActor* Actor) const;
	bool HasChannel(uint32 NetId) const { return Channels.contains(NetId); }
	int32 NumChannels() const { return int32(Channels.size()); }
	/// False once the server has closed the connection (its client went silent for the timeout).
	bool IsOpen() const { return !Endpoint.IsClosed(); }

	FNetEndpoint& GetEndpoint() { return Endpoint; }
	const FNetStats& GetStats() const { return Endpoint.GetStats(); }

	uint32 GetNetIdForObject(const UObject* Object) const override;
	UObject* GetObjectForNetId(uint32 NetId) const override;

private:
	friend class FNetServer;

	/// What one replicated component of a channel's actor last sent.
	struct FComponentChannel
	{
		TWeakObjectPtr<UActorComponent> Component;
		/// As FActorChannel::LastSent, for the component's replicated properties.
		std::vector<std::vector<uint8>> LastSent;
	};

	struct FActorChannel
	{
		/// Bytes of each replicated property as this connection last got it; empty for the
		/// properties that are sent only once.
		std::vector<std::vector<uint8>> LastSent;
		/// The actor's replicated components that have been sent, in the order first sent.
		std::vector<FComponentChannel> Components;
	};

	int32 Index;
	std::shared_ptr<FNetLink> Link;
	FNetEndpoint Endpoint;
	TWeakObjectPtr<AActor> OwnedActor;
	std::unordered_map<uint32, FActorChannel> Channels; ///< By net id.
	/// Set by the server: resolves net ids to its actors.
	const class FNetServer* Server = nullptr;
};

/// The server of a networked game on a world it does not own. Actors with bReplicates get a channel
/// to every client once they have finished spawning; their replicated components' properties travel
/// in that channel. Multicasts called here, on an actor or a replicated component, go to every client
/// holding the actor; server functions from a client run here when that client owns the actor.
///
/// Frame loop, all worlds in lockstep: Clock.Advance(Dt); Server.TickDispatch(); each
/// Client.TickDispatch(); tick every world by Dt; Server.TickFlush(); each Client.TickFlush().
class FNetServer : public INetDriverHooks
{
public:
	/// Sets World.NetDriver. Clock and World must outlive the server's use of them.
	FNetServer(UWorld& InWorld, const FNetClock& InClock, const FNetLinkSettings& InDefaultSettings = {});
	~FNetServer() override;
	FNetServer(const FNetServer&) = delete;
	FNetServer& operator=(const FNetServer&) = delete;

	/// Connects Client with the default link settings; OwnedActor (a server actor, may be null) and
	/// actors whose Owner chain leads to it belong to this connection. Returns the connection index.
	int32 AddClient(FNetClient& Client, AActor* OwnedActor = nullptr);
	/// The same with settings for this connection (both directions; the seed is varied per direction).
	int32 AddClient(FNetClient& Client, AActor* OwnedActor, const FNetLinkSettings& Settings);

	/// Receives from every client: runs the server functions that arrived. A connection that has
	/// heard nothing from its client for the link's timeout is closed here, with a log line.
	void TickDispatch();
	/// Opens channels for new replicated actors, sends changed properties, then acks and resends.
	void TickFlush();

	int32 NumConnections() const { return int32(Connections.size()); }
	FNetConnection& GetConnection(int32 ConnectionIndex) { return *Connections[size_t(ConnectionIndex)]; }
	const FNetStats& GetConnectionStats(int32 ConnectionIndex) const { return Connections[size_t(ConnectionIndex)]->GetStats(); }
	/// New link behaviour for packets sent from now on, both directions of one connection.
	void SetLinkSettings(int32 ConnectionIndex, const FNetLinkSettings& Settings);

	UWorld& GetWorld() const { return World; }
	/// The net id of a server actor that has been replicated; 0 otherwise.
	uint32 GetNetId(const AActor* Actor) const;
	/// The server actor with NetId, or null.
	AActor* FindActor(uint32 NetId) const;

	bool ProcessRemoteFunction(AActor* Actor, const FFunction* Function, void* Parms) override;
	bool ProcessComponentRemoteFunction(UActorComponent* Component, const FFunction* Function, void* Parms) override;
	void NotifyActorDestroyed(AActor* Actor) override;

private:
	bool ShouldReplicate(const AActor* Actor) const;
	/// Appends the blocks of the component section of an open (bOpen: every component in full) or an
	/// update (what changed, and components not sent before in full); returns how many it appended.
	uint16 WriteComponentBlocks(FNetWriter& Section, FNetConnection& Connection, AActor* Actor, FNetConnection::FActorChannel& Channel,
		bool bOwned, bool bOpen);
	/// Whether a channel may open for the actor now: it is shown, ticks or has collision.
	static bool IsNetRelevant(const AActor* Actor);
	bool EnsureChannel(FNetConnection& Connection, AActor* Actor, int32 Depth);
	void SendPropertyUpdates(FNetConnection& Connection, AActor* Actor, FNetConnection::FActorChannel& Channel, uint32 NetId);
	uint32 AssignNetId(AActor* Actor);
	void HandleMessage(FNetConnection& Connection, const std::vector<uint8>& Message);
	void HandleServerCall(FNetConnection& Connection, FNetReader& Reader);
	void HandleComponentServerCall(FNetConnection& Connection, FNetReader& Reader);
	void CloseConnection(FNetConnection& Connection);

	UWorld& World;
	TWeakObjectPtr<UWorld> WorldRef;
	const FNetClock& Clock;
	FNetLinkSettings DefaultSettings;
	std::vector<std::unique_ptr<FNetConnection>> Connections;
	std::unordered_map<uint32, TWeakObjectPtr<AActor>> ActorsByNetId;
	std::unordered_map<const AActor*, uint32> NetIdsByActor;
	uint32 NextNetId = 1;
	std::vector<std::vector<uint8>> Inbox;
	/// Actors whose channel waits for a finite transform, by weak-reference key: warned about once.
	std::unordered_set<size_t> NonFiniteActors;
};

/// A client of a networked game: its world holds copies of the server's replicated actors, spawned
/// when their channel opens (or, for actors of the level, its own actor of the same name and class,
/// built with the level) and destroyed when it closes; replicated components of a copy take the
/// server's values when their names match. Multicasts called here run here only; server functions,
/// on an actor or a replicated component, go to the server when this client's connection owns the
/// actor.
class FNetClient : public INetDriverHooks, public INetObjectMap
{
public:
	/// Sets World.NetDriver. World must outlive the client's use of it.
	explicit FNetClient(UWorld& InWorld);
	~FNetClient() override;
	FNetClient(const FNetClient&) = delete;
	FNetClient& operator=(const FNetClient&) = delete;

	/// Receives from the server: opens, property updates, multicasts and closes. After the link's
	/// timeout without a word from the server the connection is closed, with a log line; the copies
	/// stay in the world as they are.
	void TickDispatch();
	/// Sends the acks owed and resends late reliable messages.
	void TickFlush();

	/// True from the server's AddClient until the connection closes.
	bool IsConnected() const { return Endpoint && !Endpoint->IsClosed(); }
	UWorld& GetWorld() const { return World; }
	/// This client's copy of the server actor with NetId, or null.
	AActor* FindActor(uint32 NetId) const;
	/// The net id of a copy held here; 0 for actors that exist only on this client.
	uint32 GetNetId(const AActor* Actor) const;
	/// The copy of the actor the server gave this connection as its own, or null.
	AActor* GetConnectionOwner() const { return ConnectionOwner.Get(); }
	/// True when Actor or an actor up its owner chain is the connection's own actor.
	bool IsOwnedByConnection(const AActor* Actor) const;

	/// Null until the server has added this client.
	FNetEndpoint* GetEndpoint() const { return Endpoint.get(); }
	/// Traffic of this end; all zero until connected.
	const FNetStats& GetStats() const { return Endpoint ? Endpoint->GetStats() : EmptyStats; }

	bool ProcessRemoteFunction(AActor* Actor, const FFunction* Function, void* Parms) override;
	bool ProcessComponentRemoteFunction(UActorComponent* Component, const FFunction* Function, void* Parms) override;
	void NotifyActorDestroyed(AActor* Actor) override;
	/// A replicated actor of the level (bNetStartup) that is still its own authority becomes a
	/// simulated proxy of the server's.
	void NotifyActorSpawning(AActor* Actor) override;
	uint32 GetNetIdForObject(const UObject* Object) const override;
	UObject* GetObjectForNetId(uint32 NetId) const override;

private:
	friend class FNetServer;
	void Connect(std::shared_ptr<FNetLink> InLink);
	void HandleMessage(const std::vector<uint8>& Message);
	void HandleOpen(FNetReader& Reader);
	void HandlePropertyUpdate(FNetReader& Reader);
	void HandleMulticast(FNetReader& Reader);
	void HandleComponentMulticast(FNetReader& Reader);
	void HandleClose(FNetReader& Reader);
	void NoteMalformed(const char* What, size_t Bytes);
	/// The level's replicated actor named Name of exactly Class that no channel holds yet, or null.
	AActor* FindStartupActor(const std::string& Name, const UClass* Class) const;
	/// True the first time a server function of this name is dropped on the actor with NetId (and
	/// its component at ComponentIndex, -1 for the actor itself) because this client does not own it.
	bool NoteUnownedCall(uint32 NetId, int32 ComponentIndex, FName Function);

	UWorld& World;
	TWeakObjectPtr<UWorld> WorldRef;
	std::shared_ptr<FNetLink> Link;
	std::unique_ptr<FNetEndpoint> Endpoint;
	std::unordered_map<uint32, TWeakObjectPtr<AActor>> ActorsByNetId;
	std::unordered_map<const AActor*, uint32> NetIdsByActor;
	TWeakObjectPtr<AActor> ConnectionOwner;
	std::vector<std::vector<uint8>> Inbox;
	/// Server calls dropped as not owned that have been logged: "net id/component index/function".
	std::unordered_set<std::string> UnownedCallsLogged;
	static const FNetStats EmptyStats;
};
