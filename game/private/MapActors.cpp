/*
 * Reads a map's actor list from JSON into descriptors, builds worlds from them, and finds the
 * built actors and components again by name. LoadActors validates the input and BuildWorld spawns
 * in the same order, so one index fits the descriptors, the name table and each world's lists.
 * Loading must therefore be complete before a world is built. One map can fill several worlds,
 * each with its own record in Built. The records hold weak pointers, so a lookup gives null for
 * something since destroyed.
 */
#include "MapData.h"

#include <fmt/format.h>

using namespace MapJson;

void FMapData::LoadActors(const FJson& Value, const std::string& Pointer)
{
	RequireArray(Value, Pointer);
	// Names first: an actor may attach to one listed after it.
	for (size_t Index = 0; Index < Value.size(); ++Index)
	{
		const std::string Where = Child(Pointer, Index);
		RequireObject(Value[Index], Where);
		const std::string& Name = ReadName(RequireMember(Value[Index], Where, "name"), Child(Where, "name"));
		// Stores the position in the JSON array. It is also the position in Actors, because the
		// second pass adds one descriptor per entry in the same order, to a list that must start
		// out empty.
		if (!ActorsByName.emplace(Name, int32(Index)).second)
		{
			Fail(Child(Where, "name"), fmt::format("another actor is named {}", Name));
		}
	}
	for (size_t Index = 0; Index < Value.size(); ++Index)
	{
		const std::string Where = Child(Pointer, Index);
		const FJson& Desc = Value[Index];
		CheckKeys(Desc, Where, {"name", "class", "location", "rotation", "scale", "attachTo", "components"});
		FActorDesc Actor;
		// The first pass has already required and read this member, so it is fetched without
		// another check.
		Actor.Name = Desc.at("name").get<std::string>();
		const std::string ClassWhere = Child(Where, "class");
		const FJson* ClassValue = FindMember(Desc, "class");
		const std::string ClassName = ClassValue ? ReadName(*ClassValue, ClassWhere) : "Actor";
		Actor.Class = FReflectionRegistry::Get().FindClass(ClassName);
		// The next check uses Actor.Class at once, so this relies on Fail not returning.
		if (!Actor.Class)
		{
			Fail(ClassWhere, fmt::format("unknown class '{}'", ClassName));
		}
		if (!Actor.Class->IsChildOf(AActor::StaticClass()) || Actor.Class->HasAnyClassFlags(CLASS_Abstract))
		{
			Fail(ClassWhere, fmt::format("'{}' is not a class of actors that can be placed", ClassName));
		}
		FVector Location = FVector::ZeroVector;
		FRotator Rotation = FRotator::ZeroRotator;
		FVector Scale = FVector::OneVector;
		if (const FJson* L = FindMember(Desc, "location"))
		{
			Location = ReadVector(*L, Child(Where, "location"));
		}
		if (const FJson* R = FindMember(Desc, "rotation"))
		{
			Rotation = ReadRotator(*R, Child(Where, "rotation"));
		}
		if (const FJson* S = FindMember(Desc, "scale"))
		{
			const std::string ScaleWhere = Child(Where, "scale");
			Scale = ReadVector(*S, ScaleWhere);
			for (int32 Axis = 0; Axis < 3; ++Axis)
			{
				// Only an exact 0 is refused: [1, 0, 1] fails at index 1, while a negative scale
				// passes.
				if (Scale[Axis] == 0.f)
				{
					Fail(Child(ScaleWhere, size_t(Axis)), "a scale of 0 flattens the actor; expected a non-zero scale");
				}
			}
		}
		Actor.Transform = FTransform(Rotation, Location, Scale);
		if (const FJson* Attach = FindMember(Desc, "attachTo"))
		{
			const std::string AttachWhere = Child(Where, "attachTo");
			const std::string& ParentName = ReadName(*Attach, AttachWhere);
			const auto Parent = ActorsByName.find(ParentName);
			if (Parent == ActorsByName.end())
			{
				Fail(AttachWhere, fmt::format("no actor named '{}'", ParentName));
			}
			// An index, since the parent's descriptor may not be loaded yet. An actor that names
			// itself gets through here and is caught by the loop check at the end.
			Actor.AttachParent = Parent->second;
		}
		if (const FJson* Components = FindMember(Desc, "components"))
		{
			const std::string ComponentsWhere = Child(Where, "components");
			RequireArray(*Components, ComponentsWhere);
			for (size_t C = 0; C < Components->size(); ++C)
			{
				FComponentDesc Component = LoadComponent((*Components)[C], Child(ComponentsWhere, C), C == 0);
				if (C == 0)
				{
					// Settled by the first component alone, before the name checks below, because
					// it decides whether the implicit root's name is reserved.
					Actor.bImplicitRoot = Component.Class != nullptr;
				}
				const std::string NameWhere = Child(Child(ComponentsWhere, C), "name");
				// Has to come before the component is added, or it would find itself.
				if (Actor.FindComponent(Component.Name) >= 0)
				{
					Fail(NameWhere, fmt::format("another component of {} is named {}", Actor.Name, Component.Name));
				}
				if (Actor.bImplicitRoot && Component.Name == ImplicitRootName)
				{
					Fail(NameWhere, fmt::format("{} is the name of the root that {} gets when its first component is no shape", ImplicitRootName, Actor.Name));
				}
				Actor.Components.push_back(std::move(Component));
			}
			// Waits until the list is complete, so it can look at components in any position.
			ResolveComponentAttachments(Actor, ComponentsWhere);
		}
		Actors.push_back(std::move(Actor));
	}
	// Attachment must form a tree: following parents from any actor ends at a root.
	for (size_t Index = 0; Index < Actors.size(); ++Index)
	{
		// Returning to Index catches a loop through this actor; the step limit catches one further
		// up. With 3 actors, where 0 hangs on 1 while 1 and 2 hang on each other, the walk from 0
		// never returns to 0 and fails at step 4.
		int32 Steps = 0;
		for (int32 At = Actors[Index].AttachParent; At >= 0; At = Actors[size_t(At)].AttachParent)
		{
			if (size_t(At) == Index || ++Steps > int32(Actors.size()))
			{
				Fail(Child(Child(Pointer, Index), "attachTo"), fmt::format("attaching {} makes a loop", Actors[Index].Name));
			}
		}
	}
}

AActor* FMap::FindActor(std::string_view Name) const
{
	// Looks at the first built world only; if that one is destroyed, the result is null even when
	// others remain.
	const UWorld* First = Data->Built.empty() ? nullptr : Data->Built.front().World.Get();
	return First ? FindActorIn(*First, Name) : nullptr;
}

AActor* FMap::FindActorIn(const UWorld& World, std::string_view Name) const
{
	const FBuiltWorld* Built = Data->FindBuilt(World);
	const auto It = Data->ActorsByName.find(std::string(Name));
	// The size check covers a lookup made while BuildWorld is still spawning, when the name is
	// known but its actor has no entry yet.
	if (!Built || It == Data->ActorsByName.end() || size_t(It->second) >= Built->Actors.size())
	{
		return nullptr;
	}
	return Built->Actors[size_t(It->second)].Get();
}

void FMap::BuildWorld(UWorld& World)
{
	// A world is filled once, and before play begins; otherwise nothing is changed.
	if (!ensure(!Data->FindBuilt(World) && !World.HasBegunPlay()))
	{
		return;
	}
	Data->Built.push_back({TWeakObjectPtr<UWorld>(&World), {}, {}});
	// Refers into the last element of Built, so Built must not grow until this method is done.
	std::vector<TWeakObjectPtr<AActor>>& Spawned = Data->Built.back().Actors;
	if (Data->GravityZ)
	{
		World.SetGravityZ(*Data->GravityZ);
	}
	if (Data->KillZ)
	{
		World.KillZ = *Data->KillZ;
	}
	if (Data->Origin)
	{
		// Set before anything is placed: the map's locations are local to this origin.
		World.OriginLocation = *Data->Origin;
	}
	for (const FActorDesc& Desc : Data->Actors)
	{
		FActorSpawnParameters Params;
		Params.Name = FName(Desc.Name);
		// Holds construction back so that the map's components can be added before
		// FinishSpawningActor completes the actor.
		Params.bDeferConstruction = true;
		AActor* Actor = World.SpawnActor(Desc.Class, Desc.Transform, Params);
		// Added even when the spawn failed, as is the empty component list below: skipping an
		// entry would shift the indexes of all later actors.
		Spawned.push_back(TWeakObjectPtr<AActor>(Actor));
		Data->Built.back().Components.emplace_back();
		if (!ensure(Actor))
		{
			continue;
		}
		// Every machine places the level's actors itself; a client binds its own to the server's.
		Actor->bNetStartup = true;
		Data->Built.back().Components.back() = Data->BuildComponents(Desc, *Actor);
		UGameplayStatics::FinishSpawningActor(Actor, Desc.Transform);
	}
	// A second pass, because a parent may be listed after its child.
	for (size_t Index = 0; Index < Data->Actors.size(); ++Index)
	{
		const int32 ParentIndex = Data->Actors[Index].AttachParent;
		AActor* Child = Spawned[Index].Get();
		AActor* Parent = ParentIndex >= 0 ? Spawned[size_t(ParentIndex)].Get() : nullptr;
		if (Child && Parent)
		{
			// Locations in the map are not relative to the parent: a child placed at X 150 under a
			// parent at X 100 stays at 150.
			Child->AttachToActor(Parent, FAttachmentTransformRules::KeepWorldTransform);
		}
	}
}

UActorComponent* FMap::FindComponentIn(const UWorld& World, std::string_view ActorName, std::string_view ComponentName) const
{
	const FBuiltWorld* Built = Data->FindBuilt(World);
	const auto It = Data->ActorsByName.find(std::string(ActorName));
	if (!Built || It == Data->ActorsByName.end() || size_t(It->second) >= Built->Components.size())
	{
		return nullptr;
	}
	// The index comes from the descriptor and is applied to the built list, so both must have the
	// same order. An actor that failed to spawn has an empty list and gives null.
	const int32 Index = Data->Actors[size_t(It->second)].FindComponent(ComponentName);
	const auto& Components = Built->Components[size_t(It->second)];
	return Index >= 0 && size_t(Index) < Components.size() ? Components[size_t(Index)].Get() : nullptr;
}

void FMap::ForEachComponentIn(const UWorld& World, const std::function<void(const std::string& Path, UActorComponent& Component)>& Visit) const
{
	const FBuiltWorld* Built = Data->FindBuilt(World);
	if (!Built)
	{
		return;
	}
	for (size_t ActorIndex = 0; ActorIndex < Built->Components.size(); ++ActorIndex)
	{
		const FActorDesc& Desc = Data->Actors[ActorIndex];
		const auto& Components = Built->Components[ActorIndex];
		for (size_t Index = 0; Index < Components.size(); ++Index)
		{
			// Skips components that are gone or being destroyed, so Visit gets only valid ones, in
			// the map's order.
			if (UActorComponent* Component = Components[Index].Get(); IsValid(Component))
			{
				Visit(Desc.Name + '.' + Desc.Components[Index].Name, *Component);
			}
		}
	}
}
