#pragma once

#include "EngineMinimal.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct FMapData;
class FFunction;

/// What a pure timeline call answered, for the game to report.
struct FTimelineAnswer
{
	const std::string& CallName; ///< The timeline entry's "name"; empty when it has none.
	const std::string& Target;   ///< "Actor" or "Actor.Component" as the map names it; empty for a static function.
	const FFunction& Function;
	/// The parameter block after the call: every output parameter and the return value.
	const void* Parms;
	/// The world the call acted in.
	const UWorld* World;
	/// The client whose copy was called ("on"); -1 for the server.
	int32 Client = -1;
};

/// A map loaded from JSON: its assets (physical materials, curves, material response maps) and
/// content classes (of actors or components) are made at load, its actors with their components and
/// its timeline are checked at load and placed or run later. Loading checks everything first: a map that loads cannot fail to build.
class FMap
{
public:
	/// Frees the map's assets and classes. Every object of the map's classes must be gone by then (the
	/// worlds destroyed and collected); otherwise the classes stay registered rather than being freed
	/// under live objects.
	~FMap();
	FMap(const FMap&) = delete;
	FMap& operator=(const FMap&) = delete;

	/// Reads and loads the map at Path. Null on any fault, with OutError as "<Path>: <JSON pointer>:
	/// <what is wrong>" (or the parser's line and column for malformed JSON).
	[[nodiscard]] static std::unique_ptr<FMap> LoadFromFile(const std::string& Path, std::string& OutError);
	/// The same from text; FileLabel names the map in errors.
	[[nodiscard]] static std::unique_ptr<FMap> LoadFromText(std::string_view Text, const std::string& FileLabel, std::string& OutError);

	/// Seconds of play the map asks for.
	double GetDuration() const;
	/// The content classes the map defines, each after its parent.
	const std::vector<UClass*>& GetClasses() const;
	/// A physical material, curve or material response map of the map by name; null when none.
	UObject* FindAsset(std::string_view Name) const;

	/// Sets the world's gravity and origin and places the actors (spawned, not yet begun), with their
	/// components and attachments. Call once per world, before it begins play. Every machine of a
	/// networked game builds its own world (clients hold their own copies of the level); the first
	/// world built is the authority's: the timeline acts there and actor references name its actors.
	/// The worlds built after it are the clients', client 0 first, each with its network client
	/// attached already: a client's copies of the level's replicated actors are the server's, bound
	/// to them when their channels open, and the timeline's calls on that client act on them.
	void BuildWorld(UWorld& World);
	/// The actor of the first world built that client Client owns (the map's "players"), or null.
	AActor* FindPlayer(int32 Client) const;
	/// A placed actor of the first world built, by name; null before BuildWorld, for an unknown name
	/// or once it is destroyed.
	AActor* FindActor(std::string_view Name) const;
	/// The same in World; null when World was not built by this map.
	AActor* FindActorIn(const UWorld& World, std::string_view Name) const;
	/// A component the map placed on an actor of World, by the actor's and the component's names (an
	/// actor's implicit root is not among them); null when there is none.
	UActorComponent* FindComponentIn(const UWorld& World, std::string_view ActorName, std::string_view ComponentName) const;
	/// Calls Visit with every component the map placed in World, in map order, and its name as the
	/// timeline names it ("Actor.Component"); components already gone are left out.
	void ForEachComponentIn(const UWorld& World, const std::function<void(const std::string& Path, UActorComponent& Component)>& Visit) const;

	/// Makes every timeline call due at or before TimeSeconds (seconds of play) that has not been made
	/// yet, earliest first; calls due at the same time go in file order. The calls act on the first
	/// world built.
	void RunTimeline(double TimeSeconds);
	/// Timeline calls made so far, each repetition counted.
	int32 GetCallsMade() const;
	/// Listener is told of every pure call the timeline makes (one that only answers, such as the aim
	/// solver), after the call; an empty one tells nobody.
	void SetAnswerListener(std::function<void(const FTimelineAnswer&)> Listener);

private:
	FMap();
	std::unique_ptr<FMapData> Data;
};
