#pragma once

#include "TJBarrel.h"
#include "TJBullet.h"

#include <cstdio>
#include "JsonLine.h"
#include "MapLoader.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

/// Sees the bullets of every world of the process, clients' copies included.
class IBulletWatcher
{
public:
	virtual ~IBulletWatcher() = default;
	/// Bullet began play: spawned or reused on the authority; on a client, its copy arrived or was
	/// reactivated.
	virtual void OnBulletBeginPlay(ATJBullet& Bullet) = 0;
	/// Bullet hit something at Location (in its world's coordinates): raised as OnImpact on the
	/// authority, as OnNetPredictedImpact (bPredicted) on clients.
	virtual void OnBulletImpact(ATJBullet& Bullet, const FVector& Location, bool bPredicted) = 0;
};

/// The game's report of what the bullets do: one JSON line per spawn, reuse, impact and
/// deactivation, and a summary at the end. Every line starts with its "event" and the world's time
/// of the frame in seconds ("worldSeconds"). Listens through content overrides on the map's bullet
/// classes, the way the game's scripts would.
class FGameEvents
{
public:
	FGameEvents(std::FILE* InOut, bool bInQuiet) : Out(InOut), bQuiet(bInQuiet) {}

	/// Installs the listeners on the bullet classes among Classes (each class's own chain gets them
	/// once, on its topmost content class).
	void Install(const std::vector<UClass*>& Classes);
	/// Reports and counts only the bullets of World (the server's, in a networked game); null, the
	/// default, takes every world.
	void SetReportedWorld(const UWorld* World) { ReportedWorld = World; }
	/// Also tells Watcher (null for none) of every bullet's begin-play and impacts, in every world.
	void SetWatcher(IBulletWatcher* InWatcher) { Watcher = InWatcher; }
	/// Reports Barrel's events as lines naming it Path ("Actor.Component"): beforeShotFired,
	/// shotFired, readyToShoot, and ammoDepleted once per run of failed chamberings (the barrel
	/// raises it at every try, each frame while it tries); counts its shots for the summary. A
	/// client's copy (Client 0 or more) has its lines say so in a "client" field and is left out of
	/// the summary, which counts the server's shots.
	void WatchBarrel(UTJBarrel& Barrel, const std::string& Path, int32 Client = -1);
	/// Prints each on-screen debug message as it is shown (the pool's messages when a class sets
	/// DebugPooling), as a "message" line with its key, colour, display time and text; until Uninstall.
	void InstallScreenMessages(const UWorld& ClockWorld);
	void UninstallScreenMessages();
	/// Prints the summary line, with the pool size of every bullet class among Classes (pooled
	/// bullets of the reported world) and, when barrels are watched, the shots of each.
	void PrintSummary(const std::vector<UClass*>& Classes);
	/// Prints a "call" line for a pure timeline call: its target, function and every output with its
	/// value (the return value as ReturnValue).
	void WriteAnswer(const FTimelineAnswer& Answer);
	/// Prints a line begun with BeginLine (after any line still waiting to be finished).
	void WriteLine(const FJsonLine& Line);
	/// Finishes the last deactivation line. Whether the bullet went to its pool or was destroyed
	/// shows only once the deactivation is over, so its line waits for the next line or this call.
	void Flush();
	/// Call at the end of every frame, before destroyed objects are freed: finishes the last
	/// deactivation line and reports the bullets destroyed this frame without a deactivation (below
	/// the world's kill height, or by content) as deactivations for the reason "destroyed", with
	/// their velocity and no location (the destroyed root component has none).
	void EndFrame();
	/// The number the output gave the bullet whose weak-reference hash key is Key; -1 when none.
	int32 FindBulletNumber(size_t Key) const;

	int32 GetFired() const { return Fired; }
	int32 GetImpacts() const { return Impacts; }
	int32 GetPassThroughs() const { return PassThroughs; }
	int32 GetRicochets() const { return Ricochets; }
	int32 GetStops() const { return Stops; }

	/// A line that starts with "event" and the frame's "worldSeconds" (World's time, 0 without one).
	static FJsonLine BeginLine(const char* Event, const UWorld* World);

private:
	/// The number the output gives a bullet: in the order bullets were first seen, from 0.
	int32 BulletNumber(const ATJBullet& Bullet, bool& bOutNew);
	void OnBeginPlay(ATJBullet& Bullet);
	void OnImpact(ATJBullet& Bullet, bool Ricochet, bool PassedThrough, const FVector& Location, const FVector& IncomingVelocity,
		const FVector& Normal, const FVector& ExitLocation, const FVector& ExitVelocity, const FVector& Impulse, float PenetrationDepth,
		const AActor* Actor, const USceneComponent* Component, FName BoneName, const UPhysicalMaterial* PhysMaterial,
		const FHitResult& HitResult);
	void OnDeactivated(ATJBullet& Bullet);
	/// A watched barrel: its name in the output, its shots, and whether its last event was a
	/// depletion.
	struct FBarrelRecord
	{
		std::string Path;
		int32 Client = -1; ///< The client whose copy it is; -1 for the server's barrel.
		int32 Shots = 0;
		bool bDepleted = false;
	};
	void OnBarrelEvent(const UTJBarrel& Barrel, FBarrelRecord& Record, const char* Event);
	void Write(const std::string& Line);
	bool IsReported(const ATJBullet& Bullet) const { return !ReportedWorld || Bullet.GetWorld() == ReportedWorld; }

	std::FILE* Out;
	bool bQuiet;
	const UWorld* ReportedWorld = nullptr;
	IBulletWatcher* Watcher = nullptr;
	std::unordered_map<size_t, int32> Numbers; ///< By weak-reference hash key: object slot and serial.
	/// The bullet (hash key) whose last impact leaves it too slow to fly on: the flight deactivates
	/// it as soon as the impact hook returns. Unset otherwise.
	std::optional<size_t> StoppingBullet;
	/// The deactivation line still waiting for whether its bullet was pooled.
	struct FPendingDeactivation
	{
		FJsonLine Line;
		TWeakObjectPtr<ATJBullet> Bullet;
	};
	std::optional<FPendingDeactivation> PendingDeactivation;
	/// A reported bullet in flight: spawned or reused and not deactivated since.
	struct FFlying
	{
		TWeakObjectPtr<ATJBullet> Bullet;
		/// Read only while Bullet reads null in the frame it was destroyed: the object stays in memory
		/// until the frame's end.
		const ATJBullet* Memory = nullptr;
	};
	/// By bullet number, so that several destroyed in one frame are reported in a fixed order.
	std::map<int32, FFlying> Flying;
	/// In the order watched; stable addresses, since the barrels' handlers hold them.
	std::vector<std::unique_ptr<FBarrelRecord>> Barrels;
	int32 Fired = 0;
	int32 Impacts = 0;
	int32 PassThroughs = 0;
	int32 Ricochets = 0;
	int32 Stops = 0;
};
