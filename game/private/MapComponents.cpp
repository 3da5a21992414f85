/*
 * Turns the JSON of an actor's components into checked descriptions, and later makes live
 * components in a world from them. LoadComponent reads a shape or mesh body itself and hands an
 * entry with "class" to LoadClassComponent; both throw through Fail at the first bad value.
 * Attachment names stay text until ResolveComponentAttachments turns them into indices, which
 * needs the actor's whole list. BuildComponents relies on those indices and on its result keeping
 * the order of the list. It leaves the descriptions unchanged, so one loaded map can fill several
 * worlds.
 */
#include "MapData.h"

#include <fmt/format.h>

using namespace MapJson;

namespace
{
constexpr double MaxShapeSize = 1e8; ///< cm: larger shapes are surely a typo, and upset the collision world.
}

// A returned body has exactly one of Shape and Mesh set, and a component of a class has Class set
// instead; BuildComponents branches on this. bFirst matters to "simulate" alone.
FComponentDesc FMapData::LoadComponent(const FJson& Value, const std::string& Pointer, bool bFirst)
{
	RequireObject(Value, Pointer);
	const bool bHasShape = FindMember(Value, "shape") != nullptr;
	if (FindMember(Value, "class"))
	{
		if (bHasShape)
		{
			Fail(Child(Pointer, "class"), "a component is either a shape (\"shape\") or of a component class (\"class\"), not both");
		}
		return LoadClassComponent(Value, Pointer);
	}
	FComponentDesc Out;
	Out.Name = ReadName(RequireMember(Value, Pointer, "name"), Child(Pointer, "name"));
	if (!bHasShape)
	{
		Fail(Pointer, "missing \"shape\" (or \"class\" for a component of a class)");
	}
	const std::string ShapeWhere = Child(Pointer, "shape");
	const std::string& Shape = ReadString(RequireMember(Value, Pointer, "shape"), ShapeWhere);
	// These keys suit every shape. Each branch below adds its own, so a size key of another shape
	// is refused: a "box" with a "radius" fails at that key instead of ignoring it.
	const std::vector<std::string> Common = {"name", "shape", "location", "rotation", "material", "objectType", "responses", "simulate", "mass"};
	auto Allowed = [&](std::initializer_list<const char*> Extra) {
		std::vector<std::string> Keys = Common;
		Keys.insert(Keys.end(), Extra.begin(), Extra.end());
		return Keys;
	};
	auto ReadSize = [&](const char* Key) {
		const std::string Where = Child(Pointer, Key);
		const double Size = ReadNumber(RequireMember(Value, Pointer, Key), Where);
		// The limit is tested on the double, so narrowing to float below cannot overflow.
		if (!(Size > 0.0) || Size > MaxShapeSize)
		{
			Fail(Where, fmt::format("expected a size above 0 and at most {} cm", MaxShapeSize));
		}
		return float(Size);
	};

	if (Shape == "box")
	{
		CheckKeys(Value, Pointer, Allowed({"extent"}));
		const std::string Where = Child(Pointer, "extent");
		const FVector Extent = ReadVector(RequireMember(Value, Pointer, "extent"), Where);
		for (int32 Axis = 0; Axis < 3; ++Axis)
		{
			// The pointer names the faulty axis: an extent of [50, 0, 20] fails at "extent/1".
			if (!(Extent[Axis] > 0.f) || Extent[Axis] > MaxShapeSize)
			{
				Fail(Child(Where, size_t(Axis)), fmt::format("expected a half size above 0 and at most {} cm", MaxShapeSize));
			}
		}
		Out.Shape = FBodyShape::MakeBox(Extent);
	}
	else if (Shape == "sphere")
	{
		CheckKeys(Value, Pointer, Allowed({"radius"}));
		Out.Shape = FBodyShape::MakeSphere(ReadSize("radius"));
	}
	else if (Shape == "capsule")
	{
		CheckKeys(Value, Pointer, Allowed({"radius", "halfHeight"}));
		const float Radius = ReadSize("radius");
		const float HalfHeight = ReadSize("halfHeight");
		// The half height counts the caps, so it is never below the radius.
		if (HalfHeight < Radius)
		{
			// Equal values pass: a radius of 40 with a half height of 40 leaves no cylinder
			// between the caps, which makes a sphere.
			Fail(Child(Pointer, "halfHeight"), "a capsule's half height (caps included) cannot be below its radius");
		}
		Out.Shape = FBodyShape::MakeCapsule(Radius, HalfHeight);
	}
	else if (Shape == "mesh")
	{
		CheckKeys(Value, Pointer, Allowed({"vertices", "indices", "twoSided"}));
		auto Mesh = std::make_shared<FTriMesh>();
		const std::string VerticesWhere = Child(Pointer, "vertices");
		const FJson& Vertices = RequireArray(RequireMember(Value, Pointer, "vertices"), VerticesWhere);
		for (size_t Index = 0; Index < Vertices.size(); ++Index)
		{
			Mesh->Vertices.push_back(ReadVector(Vertices[Index], Child(VerticesWhere, Index)));
		}
		const std::string IndicesWhere = Child(Pointer, "indices");
		const FJson& Indices = RequireArray(RequireMember(Value, Pointer, "indices"), IndicesWhere);
		// Two triangles sharing an edge need 4 vertices and 6 indices, each from 0 to 3. A count
		// of 5 is refused here, before any index is read.
		if (Indices.empty() || Indices.size() % 3 != 0)
		{
			Fail(IndicesWhere, "expected three vertex indices per triangle, at least one triangle");
		}
		for (size_t Index = 0; Index < Indices.size(); ++Index)
		{
			// This must come before the index is read: with no vertices the upper bound would be
			// -1, which ReadInteger turns into a huge unsigned limit that lets any index through.
			if (Vertices.empty())
			{
				Fail(VerticesWhere, "a mesh needs vertices");
			}
			Mesh->Indices.push_back(uint32(ReadInteger(Indices[Index], Child(IndicesWhere, Index), 0, int64(Vertices.size()) - 1)));
		}
		if (const FJson* TwoSided = FindMember(Value, "twoSided"))
		{
			Mesh->bTwoSided = ReadBool(*TwoSided, Child(Pointer, "twoSided"));
		}
		// Shape stays unset for a mesh, and the placement check below tells the two kinds of body
		// apart by that.
		Out.Mesh = std::move(Mesh);
	}
	else
	{
		Fail(ShapeWhere, "expected \"box\", \"sphere\", \"capsule\" or \"mesh\"");
	}

	// A component's own location and rotation place its shape relative to the actor.
	FTransform Local;
	if (const FJson* Location = FindMember(Value, "location"))
	{
		Local.SetLocation(ReadVector(*Location, Child(Pointer, "location")));
	}
	if (const FJson* Rotation = FindMember(Value, "rotation"))
	{
		Local.SetRotation(ReadRotator(*Rotation, Child(Pointer, "rotation")).Quaternion());
	}
	if (Out.Shape)
	{
		// The offset goes into the shape, not into Relative, which BuildComponents applies to
		// components of a class alone.
		Out.Shape->LocalTransform = Local;
	}
	else if (FindMember(Value, "location") || FindMember(Value, "rotation"))
	{
		Fail(Pointer, "a mesh is placed by its vertices; it takes no location or rotation");
	}

	if (const FJson* Material = FindMember(Value, "material"))
	{
		// The material is looked up as a reflected object reference, as a property value would be.
		// The cast below depends on the lookup yielding nothing but null or an object of this
		// type.
		static const FPropertyType& MaterialType = Reflection::TypeOf<TObjectPtr<UPhysicalMaterial>>();
		Out.Material = static_cast<UPhysicalMaterial*>(
			ReadObjectReference(MaterialType, *Material, Child(Pointer, "material"), EActorRefs::NotInDefaults));
	}
	const UEnum* Channels = StaticEnum<ECollisionChannel>();
	auto ReadChannel = [&](const std::string& Name, const std::string& Where) {
		// The index of the name is used as the channel's value, so this holds only while the
		// enum's entries are listed by value from 0 without gaps.
		const int32 Index = Channels->GetIndexByNameString(Name);
		if (Index < 0)
		{
			Fail(Where, fmt::format("unknown collision channel '{}'", Name));
		}
		return ECollisionChannel(Index);
	};
	if (const FJson* ObjectType = FindMember(Value, "objectType"))
	{
		// Left out, ObjectType stays unset and BuildComponents keeps the object type the component
		// was made with; the same goes for channels not named in "responses".
		const std::string Where = Child(Pointer, "objectType");
		Out.ObjectType = ReadChannel(ReadString(*ObjectType, Where), Where);
	}
	if (const FJson* Responses = FindMember(Value, "responses"))
	{
		const std::string Where = Child(Pointer, "responses");
		RequireObject(*Responses, Where, "an object of responses by channel");
		for (const auto& Item : Responses->items())
		{
			const std::string ItemWhere = Child(Where, Item.key());
			const ECollisionChannel Channel = ReadChannel(Item.key(), ItemWhere);
			const std::string& Response = ReadString(Item.value(), ItemWhere);
			if (Response == "block")
			{
				Out.Responses.emplace_back(Channel, ECR_Block);
			}
			else if (Response == "overlap")
			{
				Out.Responses.emplace_back(Channel, ECR_Overlap);
			}
			else if (Response == "ignore")
			{
				Out.Responses.emplace_back(Channel, ECR_Ignore);
			}
			else
			{
				Fail(ItemWhere, "expected \"block\", \"overlap\" or \"ignore\"");
			}
		}
	}
	if (const FJson* Simulate = FindMember(Value, "simulate"))
	{
		Out.bSimulate = ReadBool(*Simulate, Child(Pointer, "simulate"));
		// An explicit false passes on any component, a mesh or a later one included; the limits
		// concern true.
		if (Out.bSimulate && !bFirst)
		{
			Fail(Child(Pointer, "simulate"), "only an actor's first component can simulate; the others move with it");
		}
		if (Out.bSimulate && Out.Mesh)
		{
			Fail(Child(Pointer, "simulate"), "a mesh cannot simulate; give the body a box, sphere or capsule");
		}
	}
	if (const FJson* Mass = FindMember(Value, "mass"))
	{
		const std::string Where = Child(Pointer, "mass");
		Out.Mass = ReadFloat(*Mass, Where);
		if (Out.Mass < 0.f)
		{
			Fail(Where, "expected a mass of 0 or more (kg; 0 takes it from the material's density)");
		}
	}
	// A simulating body without a mass of its own weighs its volume times its material's density;
	// at a density of 0 or below it would have no mass at all, which no rigid body can move with.
	const float Density = Out.Material ? Out.Material->Density : GetDefault<UPhysicalMaterial>()->Density;
	// A mass left out and a mass written as 0 are the same here. A simulating body with mass 0 and
	// density 0 fails, while mass 5 with that density passes. The negated test also refuses a
	// density that is not a number.
	if (Out.bSimulate && Out.Mass == 0.f && !(Density > 0.f))
	{
		// The fault points at the material if one was named, otherwise at "simulate", since the
		// default material has no place in the map.
		Fail(Child(Pointer, Out.Material ? "material" : "simulate"),
			fmt::format("a simulating body without \"mass\" weighs its volume times its material's density, and {} has a Density of {}; "
						"give \"mass\" (kg) or a material with a Density above 0",
				Out.Material ? Out.Material->GetName() : std::string("the default material"), Density));
	}
	return Out;
}

// Reads a component of a class. The caller must have found "class" already, since its member is
// dereferenced here without a test. Classes the map defines are found through the same registry as
// native ones, so they have to be loaded before the actors that use them.
FComponentDesc FMapData::LoadClassComponent(const FJson& Value, const std::string& Pointer)
{
	CheckKeys(Value, Pointer, {"name", "class", "properties", "attachTo", "location", "rotation"});
	FComponentDesc Out;
	Out.Name = ReadName(RequireMember(Value, Pointer, "name"), Child(Pointer, "name"));
	const std::string ClassWhere = Child(Pointer, "class");
	const std::string& ClassName = ReadName(*FindMember(Value, "class"), ClassWhere);
	Out.Class = FReflectionRegistry::Get().FindClass(ClassName);
	if (!Out.Class)
	{
		Fail(ClassWhere, fmt::format("unknown class '{}'", ClassName));
	}
	if (!Out.Class->IsChildOf(UActorComponent::StaticClass()) || Out.Class->HasAnyClassFlags(CLASS_Abstract))
	{
		Fail(ClassWhere, fmt::format("'{}' is not a class of components that can be placed", ClassName));
	}
	if (const FJson* Properties = FindMember(Value, "properties"))
	{
		Out.PropertiesPointer = Child(Pointer, "properties");
		// With no destination this only checks the values. The JSON itself is kept, and
		// BuildComponents converts it again for each world's component, using the stored pointer
		// to report a failure.
		ReadProperties(*Out.Class, *Properties, nullptr, Out.PropertiesPointer, EActorRefs::NotInComponents);
		Out.Properties = *Properties;
	}
	const bool bScene = Out.Class->IsChildOf(USceneComponent::StaticClass());
	// Refused even when the value would change nothing, such as a location of [0, 0, 0].
	for (const char* Key : {"attachTo", "location", "rotation"})
	{
		if (!bScene && FindMember(Value, Key))
		{
			Fail(Child(Pointer, Key), fmt::format("'{}' is not a scene component; it has no place to be attached or moved", ClassName));
		}
	}
	if (const FJson* Attach = FindMember(Value, "attachTo"))
	{
		// Only the name is kept, because the component it names may come later in the list.
		// AttachTo remains -1 until ResolveComponentAttachments runs.
		Out.AttachToName = ReadName(*Attach, Child(Pointer, "attachTo"));
	}
	if (const FJson* Location = FindMember(Value, "location"))
	{
		Out.Relative.SetLocation(ReadVector(*Location, Child(Pointer, "location")));
	}
	if (const FJson* Rotation = FindMember(Value, "rotation"))
	{
		Out.Relative.SetRotation(ReadRotator(*Rotation, Child(Pointer, "rotation")).Quaternion());
	}
	return Out;
}

// Runs once the actor's list is complete and bImplicitRoot is settled. For a shape "Body", then
// "Arm" attached to "Body" and "Tip" attached to "Arm", the AttachTo values become -1, 0 and 1.
void FMapData::ResolveComponentAttachments(FActorDesc& Actor, const std::string& ComponentsPointer) const
{
	for (size_t Index = 0; Index < Actor.Components.size(); ++Index)
	{
		FComponentDesc& Component = Actor.Components[Index];
		// Both cases leave AttachTo at -1, which means the root. The implicit root is not in the
		// list, so looking up its name would fail or find a listed component that shares it.
		if (Component.AttachToName.empty() || (Actor.bImplicitRoot && Component.AttachToName == ImplicitRootName))
		{
			continue;
		}
		const std::string Where = Child(Child(ComponentsPointer, Index), "attachTo");
		const int32 Parent = Actor.FindComponent(Component.AttachToName);
		if (Parent < 0)
		{
			Fail(Where, fmt::format("{} has no component named '{}'", Actor.Name, Component.AttachToName));
		}
		// A null class means a shape or mesh body, which is built as a primitive component and can
		// be attached to.
		const UClass* ParentClass = Actor.Components[size_t(Parent)].Class;
		if (ParentClass && !ParentClass->IsChildOf(USceneComponent::StaticClass()))
		{
			Fail(Where, fmt::format("'{}' is {}, which has no place to attach to", Component.AttachToName, WithArticle(ParentClass->GetName())));
		}
		Component.AttachTo = Parent;
	}
	// Only plain components attach by name; following their parents from any of them must end at the root.
	for (size_t Index = 0; Index < Actor.Components.size(); ++Index)
	{
		int32 Steps = 0;
		for (int32 At = Actor.Components[Index].AttachTo; At >= 0; At = Actor.Components[size_t(At)].AttachTo)
		{
			// The first test catches a loop through this component, including one attached to
			// itself. The step limit catches a walk that enters a loop further up: with A on B, B
			// on C and C on B, a walk from A never returns to A, and stops at its fourth step.
			if (size_t(At) == Index || ++Steps > int32(Actor.Components.size()))
			{
				Fail(Child(Child(ComponentsPointer, Index), "attachTo"), fmt::format("attaching {} makes a loop", Actor.Components[Index].Name));
			}
		}
	}
}

// Made receives one entry per description, in both branches and before any continue, so that
// AttachTo and the timeline's component indices can be used on it directly.
std::vector<TWeakObjectPtr<UActorComponent>> FMapData::BuildComponents(const FActorDesc& Desc, AActor& Actor) const
{
	// The first component made that is a scene component becomes the actor's root.
	if (Desc.bImplicitRoot)
	{
		Actor.CreateComponent<USceneComponent>(FName(ImplicitRootName));
	}
	std::vector<TWeakObjectPtr<UActorComponent>> Made;
	for (const FComponentDesc& ComponentDesc : Desc.Components)
	{
		if (ComponentDesc.Class)
		{
			UActorComponent* Component = Actor.CreateComponent<UActorComponent>(FName(ComponentDesc.Name), ComponentDesc.Class);
			Made.emplace_back(Component);
			// Null means the map gave no "properties", so the class's defaults stand.
			if (ComponentDesc.Properties.is_null())
			{
				continue;
			}
			try
			{
				ReadProperties(*ComponentDesc.Class, ComponentDesc.Properties, Component, ComponentDesc.PropertiesPointer, EActorRefs::NotInComponents);
			}
			catch (const FMapFault& Fault)
			{
				// Checked at load; reaching this is a loader bug, and the component keeps its class's defaults.
				ensure(!"component properties checked at load failed to convert");
				UE_LOG(LogMap, Error, "{}: {}: {}", Label, Fault.Pointer, Fault.Message);
			}
			continue;
		}
		// Shapes carry their offset inside the body, so each sits on the root as it is.
		USceneComponent* Root = Actor.GetRootComponent();
		UPrimitiveComponent* Component = Actor.CreateComponent<UPrimitiveComponent>(FName(ComponentDesc.Name));
		Made.emplace_back(Component);
		// Root was read before this component was made. It is null when this body is the first
		// scene component and so becomes the root itself; read afterwards, it would be the body,
		// attached to itself.
		if (Root)
		{
			Component->AttachToComponent(Root, FAttachmentTransformRules::KeepRelativeTransform);
		}
		if (ComponentDesc.Shape)
		{
			Component->SimpleShapes.push_back(*ComponentDesc.Shape);
		}
		Component->ComplexMesh = ComponentDesc.Mesh;
		Component->PhysMaterial = ComponentDesc.Material;
		Component->MassInKgOverride = ComponentDesc.Mass;
		if (ComponentDesc.ObjectType)
		{
			Component->SetCollisionObjectType(*ComponentDesc.ObjectType);
		}
		for (const auto& [Channel, Response] : ComponentDesc.Responses)
		{
			Component->SetCollisionResponseToChannel(Channel, Response);
		}
		Component->SetSimulatePhysics(ComponentDesc.bSimulate);
	}
	// Attached once all are made: a component may attach to one listed after it.
	USceneComponent* const ActorRoot = Actor.GetRootComponent();
	for (size_t Index = 0; Index < Desc.Components.size(); ++Index)
	{
		const FComponentDesc& ComponentDesc = Desc.Components[Index];
		USceneComponent* Scene = Cast<USceneComponent>(Made[Index].Get());
		// Bodies were attached in the first pass, and components that are not scene components
		// have no place, so both are passed over.
		if (!ComponentDesc.Class || !Scene)
		{
			continue;
		}
		USceneComponent* Parent = ComponentDesc.AttachTo >= 0 ? Cast<USceneComponent>(Made[size_t(ComponentDesc.AttachTo)].Get()) : ActorRoot;
		// The second test keeps a component that is itself the root from being attached to itself.
		if (ensure(Parent) && Parent != Scene)
		{
			Scene->AttachToComponent(Parent, FAttachmentTransformRules::KeepRelativeTransform);
		}
		Scene->SetRelativeTransform(ComponentDesc.Relative);
	}
	return Made;
}
