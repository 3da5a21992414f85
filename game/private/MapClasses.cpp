#include "MapData.h"

#include "TJBullet.h"

#include <fmt/format.h>

using namespace MapJson;

void FMapData::LoadClasses(const FJson& Value, const std::string& Pointer)
{
	RequireObject(Value, Pointer, "an object of classes by name");
	// 0: not yet made, 1: being made (its parent chain is being resolved), 2: made.
	std::unordered_map<std::string, int32> State;
	for (const auto& Item : Value.items())
	{
		LoadClass(Value, Item.key(), Pointer, State);
	}
}

UClass* FMapData::LoadClass(const FJson& ClassList, const std::string& Name, const std::string& Pointer, std::unordered_map<std::string, int32>& State)
{
	const std::string Where = Child(Pointer, Name);
	int32& Progress = State[Name];
	if (Progress == 2)
	{
		return FReflectionRegistry::Get().FindClass(Name);
	}
	if (Progress == 1)
	{
		Fail(Child(Where, "parent"), fmt::format("the class hierarchy loops back to {}", Name));
	}
	Progress = 1;

	const FJson& Desc = RequireObject(ClassList.at(Name), Where);
	CheckKeys(Desc, Where, {"parent", "replicates", "properties"});
	const std::string ParentWhere = Child(Where, "parent");
	const std::string& ParentName = ReadName(RequireMember(Desc, Where, "parent"), ParentWhere);
	// A parent defined in the map is made first, wherever it stands in the file, so that its
	// defaults are complete when the child's default object copies them.
	UClass* Parent = ClassList.contains(ParentName) ? LoadClass(ClassList, ParentName, Pointer, State)
												   : FReflectionRegistry::Get().FindClass(ParentName);
	if (!Parent)
	{
		Fail(ParentWhere, fmt::format("unknown class '{}'", ParentName));
	}
	const bool bComponentClass = Parent->IsChildOf(UActorComponent::StaticClass());
	if (!Parent->IsChildOf(AActor::StaticClass()) && !bComponentClass)
	{
		Fail(ParentWhere, fmt::format("'{}' is not an actor or component class", ParentName));
	}
	if (Name.empty() || Name.find_first_of("./ ") != std::string::npos)
	{
		Fail(Where, "a class name must be non-empty, without spaces, dots or slashes");
	}
	UClass* Class = ContentClass::Create(Name, Parent);
	if (!Class)
	{
		Fail(Where, fmt::format("the class name {} is taken", Name));
	}
	Classes.push_back(Class);
	Progress = 2;

	// Bullets move their root component; a bullet class built from the native one alone has none.
	if (Class->IsChildOf(ATJBullet::StaticClass()) && !Parent->HasAnyClassFlags(CLASS_Content))
	{
		Class->ContentConstructors.push_back([](UObject& Object) {
			static_cast<AActor&>(Object).CreateComponent<USceneComponent>(FName("Root"));
		});
	}

	UObject* Defaults = Class->GetDefaultObject();
	if (const FJson* Replicates = FindMember(Desc, "replicates"))
	{
		if (bComponentClass)
		{
			Fail(Child(Where, "replicates"), "a component replicates with its actor; \"replicates\" is for actor classes");
		}
		static_cast<AActor*>(Defaults)->bReplicates = ReadBool(*Replicates, Child(Where, "replicates"));
	}
	if (const FJson* Properties = FindMember(Desc, "properties"))
	{
		ReadProperties(*Class, *Properties, Defaults, Child(Where, "properties"), EActorRefs::NotInDefaults);
	}
	return Class;
}
