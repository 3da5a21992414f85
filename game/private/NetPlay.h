#pragma once

#include "GameEvents.h"
#include "NetDriver.h"

#include <cstdio>
#include <memory>
#include <unordered_map>
#include <vector>

/// A networked game in one process: the server's world and the clients' worlds joined by the
/// in-process network, and the record of where each machine saw every replicated bullet hit. The
/// server's bullets are numbered by their net id; a client's copy carries the same id.
///
/// Frame: BeginFrame (the clock, then every end receives), the timeline and every world's tick,
/// then EndFrame (every end sends).
class FNetPlay : public IBulletWatcher
{
public:
	/// A server on ServerWorld and one client per world of ClientWorlds, each to be connected with
	/// Settings (the server varies the seed per connection and direction). Every world must outlive
	/// this object. The level is built in every world next, then Connect.
	FNetPlay(UWorld& ServerWorld, const std::vector<UWorld*>& ClientWorlds, const FNetLinkSettings& Settings);
	~FNetPlay() override;
	FNetPlay(const FNetPlay&) = delete;
	FNetPlay& operator=(const FNetPlay&) = delete;

	/// Connects every client to the server; client N's connection owns Players[N] (a server actor)
	/// when there is one and it is not null. Once, after the level is built in every world.
	void Connect(const std::vector<AActor*>& Players);

	/// Advances the network clock by DeltaSeconds and delivers what has arrived: server functions
	/// on the server, then opens, updates, multicasts and closes on each client.
	void BeginFrame(double DeltaSeconds);
	/// Sends what this frame changed, the acks owed and late resends, server first; then learns the
	/// net ids of the bullets replicated by this send.
	void EndFrame();

	/// Prints the network report, one JSON line each: per replicating bullet class among Classes,
	/// how the clients' impacts compare with the server's, and per connection, the messages of each
	/// kind. Events gives the bullet numbers of the event output.
	void PrintReport(std::FILE* Out, const FGameEvents& Events, const std::vector<UClass*>& Classes) const;

	FNetServer& GetServer() { return Server; }
	int32 NumClients() const { return int32(Clients.size()); }
	FNetClient& GetClient(int32 Index) { return *Clients[size_t(Index)]; }

	void OnBulletBeginPlay(ATJBullet& Bullet) override;
	void OnBulletImpact(ATJBullet& Bullet, const FVector& Location, bool bPredicted) override;

private:
	/// One flight of a bullet, from a begin-play to the next: its impacts in shared coordinates.
	struct FActivation
	{
		/// Impacts beyond this many in one flight are counted, not kept: a client's copy left
		/// stepping against a surface can hit it every frame until the server's deactivation comes,
		/// and pairing costs the product of the two lists' lengths.
		static constexpr size_t MaxKeptImpacts = 1024;

		/// Every impact of the flight that a client could see, kept or not.
		int32 NumImpacts = 0;
		/// The first MaxKeptImpacts of them.
		std::vector<FVector> Impacts;
		/// Server only: impacts made before the bullet had a net id, which no client can see.
		int32 ImpactsBeforeReplication = 0;
	};
	struct FServerBullet
	{
		TWeakObjectPtr<ATJBullet> Bullet;
		const UClass* Class = nullptr;
		size_t Key = 0;                ///< Weak-reference hash key, as the event output numbers it.
		uint32 NetId = 0;              ///< 0 until the first send that replicated it.
		int32 FirstReplicated = -1;    ///< Activation under way when it was first replicated.
		std::vector<FActivation> Activations;
	};
	struct FClientCopy
	{
		TWeakObjectPtr<ATJBullet> Bullet;
		uint32 NetId = 0;
		std::vector<FActivation> Activations; ///< The first began with the copy's arrival.
	};
	struct FClientRecord
	{
		FNetClient* Client = nullptr;
		std::unordered_map<size_t, FClientCopy> Copies; ///< By weak-reference hash key.
	};

	static void AddImpact(FActivation& Activation, const FVector& SharedLocation);
	/// -1 for the server's world, the client's index for a client's, -2 for any other.
	int32 MachineOf(const ATJBullet& Bullet) const;

	FNetClock Clock;
	FNetLinkSettings LinkSettings;
	FNetServer Server;
	std::vector<std::unique_ptr<FNetClient>> Clients;
	std::vector<FServerBullet> ServerBullets; ///< In the order they first began play.
	std::unordered_map<size_t, size_t> ServerBulletIndex; ///< Hash key to index in ServerBullets.
	std::vector<size_t> Unresolved;                       ///< ServerBullets without a net id yet.
	std::vector<FClientRecord> ClientRecords;             ///< By client index.
};
