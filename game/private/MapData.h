#pragma once

#include "MapJson.h"
#include "MapLoader.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// What a loaded map holds, shared by the files that load it: each section of a map (level, classes,
// actors and their components, timeline) is loaded and checked in its own file, in the order the
// map is read (FMapData::Load); a new section gets its own file and its Load function called there.

/// Where a value may name a placed actor.
enum class EActorRefs : uint8
{
	Allowed,         ///< Timeline arguments: resolved at each call.
	NotInDefaults,   ///< Class defaults and assets exist before any world.
	NotInComponents, ///< Component properties are set while the world's actors are still being placed.
};

/// The plain scene component that roots an actor whose first component is no shape.
const char* const ImplicitRootName = "Root";

struct FComponentDesc
{
	std::string Name;
	/// The class of a plain component ("class", without "shape"); null for a shape or mesh body.
	UClass* Class = nullptr;
	/// Its properties, checked at load and set on each world's copy.
	FJson Properties;
	std::string PropertiesPointer;
	/// Index into the actor's components of the scene component it is attached to; -1: the root.
	int32 AttachTo = -1;
	std::string AttachToName; ///< As written; resolved once every component of the actor is read.
	FTransform Relative;      ///< A plain scene component's place relative to its attach parent.
	std::optional<FBodyShape> Shape;      ///< Simple shape; unset for a mesh.
	std::shared_ptr<const FTriMesh> Mesh; ///< Complex collision; null for simple shapes.
	UPhysicalMaterial* Material = nullptr; ///< Held alive by the map's assets.
	std::optional<ECollisionChannel> ObjectType;
	std::vector<std::pair<ECollisionChannel, ECollisionResponse>> Responses;
	bool bSimulate = false;
	float Mass = 0.f; ///< kg; 0: from the volume and the material's density.
};

struct FActorDesc
{
	std::string Name;
	UClass* Class = nullptr;
	FTransform Transform;
	int32 AttachParent = -1; ///< Index into the map's actors, -1 for none.
	std::vector<FComponentDesc> Components;
	/// Rooted by a plain scene component named ImplicitRootName: the actor has no components, or its
	/// first is no shape (the first shape or mesh body is the root otherwise).
	bool bImplicitRoot = true;

	/// Index of the component named Name; -1 for none.
	int32 FindComponent(std::string_view ComponentName) const
	{
		for (size_t Index = 0; Index < Components.size(); ++Index)
		{
			if (Components[Index].Name == ComponentName)
			{
				return int32(Index);
			}
		}
		return -1;
	}
};

/// An argument that takes an earlier call's output: the parameter it fills and where it comes from.
struct FOutputArg
{
	const FProperty* Param = nullptr;  ///< Of this call; a vector or a rotator (then the output's direction).
	int32 Call = -1;                   ///< Index of the earlier call in the timeline.
	const FProperty* Output = nullptr; ///< The earlier call's output parameter, a vector.
};

struct FCallDesc
{
	std::string Name;      ///< As the map names it, for later calls' arguments; may be empty.
	std::string TargetName; ///< As written ("Actor" or "Actor.Component"); empty for a static function.
	double Time = 0.0;     ///< Seconds of play of the first call.
	int32 Repeat = 1;      ///< Calls in all.
	double Interval = 0.0; ///< Seconds between the calls.
	const FFunction* Function = nullptr;
	int32 Target = -1; ///< Actor index; -1 for a static function.
	int32 TargetComponent = -1; ///< Index into the target actor's components; -1 calls the actor.
	FJson Args;        ///< Checked at load, converted again at each call (actor references resolve then).
	std::vector<FOutputArg> OutputArgs; ///< Arguments taken from earlier calls' outputs, set after Args.
	/// The client whose copy of the target is called ("on": "client N"); -1 calls the server's.
	int32 Client = -1;
	std::string Pointer;
	int32 Made = 0;
	/// The parameter block of the last call made, outputs included: what later calls' arguments read.
	/// Null until the call has been made, and for a function without outputs.
	std::unique_ptr<FFunctionParms> Answer;

	double NextTime() const { return Time + Interval * double(Made); }
};

struct FBuiltWorld
{
	TWeakObjectPtr<UWorld> World;
	std::vector<TWeakObjectPtr<AActor>> Actors; ///< By actor index; null where the spawn failed.
	/// By actor index, then component index, as the map lists them.
	std::vector<std::vector<TWeakObjectPtr<UActorComponent>>> Components;
};

struct FMapData
{
	std::string Label;
	double Duration = 0.0;
	std::optional<float> GravityZ;
	std::optional<float> KillZ;
	std::optional<FIntVector> Origin;

	std::vector<TObjectPtr<UObject>> Assets;
	std::unordered_map<std::string, UObject*> AssetsByName;
	std::vector<UClass*> Classes;
	std::vector<FActorDesc> Actors;
	std::unordered_map<std::string, int32> ActorsByName;
	/// The actors placed in each built world, by actor index; the first world built is the one
	/// the timeline acts on and actor references resolve to.
	std::vector<FBuiltWorld> Built;
	std::vector<FCallDesc> Calls;
	int32 CallsMade = 0;
	/// Told of every pure call's answer; may be empty.
	std::function<void(const FTimelineAnswer&)> OnAnswer;
	/// By client: the index of the actor that client's connection owns (its player), -1 for none.
	std::vector<int32> Players;
	/// Index into Built of the world whose actors references resolve to: the server's (0), or a
	/// client's while a call on that client is made.
	size_t ReferenceWorld = 0;

	/// The actors of the world references resolve to; empty before that world is built.
	const std::vector<TWeakObjectPtr<AActor>>& Spawned() const
	{
		static const std::vector<TWeakObjectPtr<AActor>> None;
		return ReferenceWorld < Built.size() ? Built[ReferenceWorld].Actors : None;
	}
	/// Whether the actor's class replicates, so that clients hold copies of the server's actor.
	bool Replicates(const FActorDesc& Actor) const { return Actor.Class->GetDefaultObject<AActor>()->bReplicates; }
	const FBuiltWorld* FindBuilt(const UWorld& World) const
	{
		for (const FBuiltWorld& Entry : Built)
		{
			if (Entry.World.Get() == &World)
			{
				return &Entry;
			}
		}
		return nullptr;
	}

	~FMapData() { Release(); }
	void Release();

	// MapLoader.cpp: the sections in the order the map is read.
	void Load(const FJson& Root);

	// MapLevel.cpp: the level's assets and world settings.
	void AddAsset(UObject* Asset, const std::string& Name, const std::string& Pointer);
	void LoadMaterials(const FJson& Value, const std::string& Pointer);
	void LoadCurves(const FJson& Value, const std::string& Pointer);
	void LoadResponseMaps(const FJson& Value, const std::string& Pointer);
	void LoadWorld(const FJson& Value, const std::string& Pointer);

	// MapClasses.cpp: content classes.
	void LoadClasses(const FJson& Value, const std::string& Pointer);
	UClass* LoadClass(const FJson& ClassList, const std::string& Name, const std::string& Pointer, std::unordered_map<std::string, int32>& State);

	// MapActors.cpp: placed actors.
	void LoadActors(const FJson& Value, const std::string& Pointer);

	// MapComponents.cpp: an actor's components, read with its actor and made in each world.
	FComponentDesc LoadComponent(const FJson& Value, const std::string& Pointer, bool bFirst);
	FComponentDesc LoadClassComponent(const FJson& Value, const std::string& Pointer);
	/// Resolves the attachments of Actor's plain components; they must form a tree under the root.
	void ResolveComponentAttachments(FActorDesc& Actor, const std::string& ComponentsPointer) const;
	/// Makes the actor's components in Actor, sets their properties and attaches them; the
	/// components in the order listed.
	std::vector<TWeakObjectPtr<UActorComponent>> BuildComponents(const FActorDesc& Desc, AActor& Actor) const;

	// MapPlayers.cpp: which client owns which actor.
	void LoadPlayers(const FJson& Value, const std::string& Pointer);

	// MapTimeline.cpp: scripted calls.
	void LoadTimeline(const FJson& Value, const std::string& Pointer);
	/// Splits a timeline target, "Actor" or "Actor.Component", into the actor and component indices.
	void ResolveTarget(const std::string& TargetName, const std::string& Pointer, FCallDesc& Call) const;
	/// Reads an argument of the form {"output": "Call.Output"}: the output of an earlier call.
	FOutputArg ReadOutputArg(const FProperty& Param, const FJson& Value, const std::string& Pointer, const FCallDesc& Call) const;
	/// Refuses an aim solver or hit prediction call whose simulated flights no game would ask for.
	void CheckSimulatedWork(const FCallDesc& Call, const std::string& ArgsPointer) const;
	void MakeCall(FCallDesc& Call);
	/// Keeps a call's parameter block for later calls' arguments and tells OnAnswer of a pure call.
	void Answered(FCallDesc& Call, std::unique_ptr<FFunctionParms> Parms, const UWorld* World);

	// MapValues.cpp: values of reflected types, shared by every section.
	/// Converts Value to the reflected Type. Dest null only checks. ActorRefs says whether references
	/// to placed actors are allowed (they resolve to the spawned actor once the world is built).
	void ReadValue(const FPropertyType& Type, const FJson& Value, void* Dest, const std::string& Pointer, EActorRefs ActorRefs) const;
	/// Sets editable reflected members of Struct in Container from the members of Object.
	void ReadProperties(const UStruct& Struct, const FJson& Object, void* Container, const std::string& Pointer, EActorRefs ActorRefs) const;
	UObject* ReadObjectReference(const FPropertyType& Type, const FJson& Value, const std::string& Pointer, EActorRefs ActorRefs) const;
	UEnum* RequireEnum(const FPropertyType& Type, const std::string& Pointer) const;
};
