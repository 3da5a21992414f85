/*
 * Turns property values into bytes and back, for the network messages. FNetWriter appends to a
 * growing buffer and FNetReader walks a fixed one, with multi-byte numbers stored low byte first
 * whatever the machine. WriteValue and ReadValue sit on top of them and switch on the property's
 * kind, calling themselves for struct fields and array elements. No type information goes on the
 * wire, so both functions must handle a kind with the same fields, widths and order. Failures are
 * remembered as flags: the writer marks a message unsendable and carries on, while the reader
 * stops at the first error.
 */
#include "NetSerialization.h"

#include "EngineTypes.h"

#include <cmath>
#include <cstring>
#include <new>

// Low byte first: 0x1234 is stored as 34 12. ReadUInt16 relies on this order.
void FNetWriter::WriteUInt16(uint16 Value)
{
	Buffer.push_back(uint8(Value));
	Buffer.push_back(uint8(Value >> 8));
}

void FNetWriter::WriteUInt32(uint32 Value)
{
	for (int32 Shift = 0; Shift < 32; Shift += 8)
	{
		Buffer.push_back(uint8(Value >> Shift));
	}
}

void FNetWriter::WriteFloat(float Value)
{
	// The value is written even when it is not finite, which keeps the layout whole. The flag
	// stays set for the finished message, where the sender can test it once instead of after each
	// value.
	if (!std::isfinite(Value))
	{
		bUnsendable = true;
	}
	uint32 Bits;
	// Copies the bit pattern, so the value arrives exactly, with no rounding and no pointer cast
	// between unrelated types.
	std::memcpy(&Bits, &Value, sizeof Bits);
	WriteUInt32(Bits);
}

void FNetWriter::WriteString(std::string_view Value)
{
	// The length counts bytes, not characters, and no terminator follows, so a string with zero
	// bytes inside survives the trip.
	WriteUInt32(uint32(Value.size()));
	Buffer.insert(Buffer.end(), Value.begin(), Value.end());
}

// The other read methods get their bytes through here, so this is the single bounds check. On
// success OutStart points into the reader's data and the position moves on; on failure neither
// changes.
bool FNetReader::Take(size_t Bytes, const uint8*& OutStart)
{
	// Position never passes Count, so the subtraction cannot wrap, whereas Position + Bytes could
	// for a huge length. With Count 10 and Position 8, a request for 4 fails because 2 is less
	// than 4. Once bError is set, later reads fail as well, even short ones that would fit.
	if (bError || Count - Position < Bytes)
	{
		bError = true;
		return false;
	}
	OutStart = Data + Position;
	Position += Bytes;
	return true;
}

bool FNetReader::ReadByte(uint8& Out)
{
	const uint8* At;
	if (!Take(1, At))
	{
		return false;
	}
	Out = At[0];
	return true;
}

bool FNetReader::ReadUInt16(uint16& Out)
{
	const uint8* At;
	if (!Take(2, At))
	{
		return false;
	}
	Out = uint16(At[0] | (At[1] << 8));
	return true;
}

bool FNetReader::ReadUInt32(uint32& Out)
{
	const uint8* At;
	if (!Take(4, At))
	{
		return false;
	}
	// Each byte is widened to uint32 before the shift: as a plain int, a top byte of 128 or more
	// shifted by 24 would reach the sign bit.
	Out = uint32(At[0]) | (uint32(At[1]) << 8) | (uint32(At[2]) << 16) | (uint32(At[3]) << 24);
	return true;
}

bool FNetReader::ReadInt32(int32& Out)
{
	uint32 Bits;
	if (!ReadUInt32(Bits))
	{
		return false;
	}
	Out = int32(Bits);
	return true;
}

bool FNetReader::ReadFloat(float& Out)
{
	uint32 Bits;
	if (!ReadUInt32(Bits))
	{
		return false;
	}
	// Accepts every bit pattern, NaN and infinity included. Code that needs a usable number goes
	// through ReadFiniteFloat.
	std::memcpy(&Out, &Bits, sizeof Out);
	return true;
}

bool FNetReader::ReadString(std::string& Out)
{
	uint32 Length;
	if (!ReadUInt32(Length))
	{
		return false;
	}
	const uint8* At;
	// The length is checked against the bytes that are left before the string is assigned, so a
	// false length of several gigabytes fails without allocating memory.
	if (!Take(Length, At))
	{
		return false;
	}
	Out.assign(reinterpret_cast<const char*>(At), Length);
	return true;
}

bool FNetReader::ReadBytes(size_t Num, const uint8*& OutData)
{
	// Hands out a pointer into the reader's own data rather than a copy, so it is good only while
	// that data lives.
	return Take(Num, OutData);
}

// Rounds to the nearest whole number with halves going up: 2.5 gives 3 and -2.5 gives -2. Values
// beyond the int32 range, infinities included, end at its limits, and NaN gives 0, since casting
// any of these to int32 would be undefined.
int32 NetSerialize::QuantizeWhole(float Value)
{
	if (std::isnan(Value))
	{
		return 0;
	}
	// The sum is made in double because a float sum can round by itself: the largest float below
	// 0.5 plus 0.5 would come out as 1.
	const double Rounded = std::floor(double(Value) + 0.5);
	if (Rounded >= 2147483647.0)
	{
		return 2147483647;
	}
	if (Rounded <= -2147483648.0)
	{
		// Written as a subtraction because 2147483648 does not fit an int, so its negation would
		// be a literal of a wider type.
		return int32(-2147483647 - 1);
	}
	return int32(Rounded);
}

int16 NetSerialize::QuantizeNormal(float Value)
{
	if (std::isnan(Value))
	{
		return 0;
	}
	const float Clamped = FMath::Clamp(Value, -1.f, 1.f);
	// Maps -1 to -32767, 0 to 0, 0.5 to 16384 and 1 to 32767. The clamp keeps -32768 from ever
	// being produced, which lets IsUnitNormal refuse it.
	return int16(std::floor(double(Clamped) * 32767.0 + 0.5));
}

namespace
{
void WriteVector(FNetWriter& Writer, const FVector& V)
{
	Writer.WriteFloat(V.X);
	Writer.WriteFloat(V.Y);
	Writer.WriteFloat(V.Z);
}

// A float off the wire: NaN and infinity are never sent, so bytes that hold one are not a value.
bool ReadFiniteFloat(FNetReader& Reader, float& Out)
{
	if (!Reader.ReadFloat(Out))
	{
		return false;
	}
	if (!std::isfinite(Out))
	{
		Reader.SetError();
		return false;
	}
	return true;
}

bool ReadVector(FNetReader& Reader, FVector& Out)
{
	// The reads stop at the first bad component, so after a failure Out may hold a mix of new and
	// old values.
	return ReadFiniteFloat(Reader, Out.X) && ReadFiniteFloat(Reader, Out.Y) && ReadFiniteFloat(Reader, Out.Z);
}

int32 ToWireWhole(FNetWriter& Writer, float Value)
{
	if (!std::isfinite(Value))
	{
		Writer.MarkUnsendable();
	}
	// A finite value outside the range is pulled to its edge and still sent; only NaN and infinity
	// make the message unsendable. ReadValue refuses anything beyond the same limit, so both sides
	// must keep using MaxQuantizedWhole.
	return FMath::Clamp(NetSerialize::QuantizeWhole(Value), -NetSerialize::MaxQuantizedWhole, NetSerialize::MaxQuantizedWhole);
}

bool IsUnitNormal(int16 X, int16 Y, int16 Z)
{
	// -32768 lies outside [-1, 1], and a direction has unit length however it was rounded.
	const FVector Normal(NetSerialize::DequantizeNormal(X), NetSerialize::DequantizeNormal(Y), NetSerialize::DequantizeNormal(Z));
	// The writer and the reader apply this same test, so a sender refuses a direction that the
	// receiver would turn down. The tolerance makes room for the rounding of three separately
	// quantized components.
	return X != -32768 && Y != -32768 && Z != -32768
		&& std::fabs(Normal.SizeSquared() - 1.f) <= NetSerialize::NormalLengthSquaredTolerance;
}

// Object references are held either as a raw pointer or as TObjectPtr / TWeakObjectPtr, both of
// which are an FWeakObjectPtr underneath.
UObject* GetObjectValue(const FPropertyType& Type, const void* Value)
{
	// Only the Object kind can be a raw pointer; a WeakObject is handled as an FWeakObjectPtr
	// whatever the flag says. SetObjectValue has to branch in the same way, or the memory would be
	// treated as the wrong type.
	if (Type.Kind == EPropertyKind::Object && Type.bRawPointer)
	{
		return *static_cast<UObject* const*>(Value);
	}
	return static_cast<const FWeakObjectPtr*>(Value)->Get();
}

void SetObjectValue(const FPropertyType& Type, void* Value, UObject* Object)
{
	if (Type.Kind == EPropertyKind::Object && Type.bRawPointer)
	{
		*static_cast<UObject**>(Value) = Object;
		return;
	}
	*static_cast<FWeakObjectPtr*>(Value) = Object;
}

// TSubclassOf<T> is one UClass pointer whatever T is.
static_assert(sizeof(TSubclassOf<UObject>) == sizeof(UClass*));

UClass* GetClassValue(const void* Value)
{
	UClass* Class;
	// T is not known here, so the pointer is copied as bytes instead of through a TSubclassOf
	// type. The size assertion above is what this depends on.
	std::memcpy(&Class, Value, sizeof Class);
	return Class;
}

void SetClassValue(void* Value, UClass* Class)
{
	std::memcpy(Value, &Class, sizeof Class);
}
}

// Writes one value of the given type, whose layout is known only from Type. Objects may be null,
// in which case object references go out as 0.
void NetSerialize::WriteValue(FNetWriter& Writer, const FPropertyType& Type, const void* Value, const INetObjectMap* Objects)
{
	switch (Type.Kind)
	{
	case EPropertyKind::Bool:
		Writer.WriteByte(*static_cast<const bool*>(Value) ? 1 : 0);
		return;
	case EPropertyKind::Byte:
	case EPropertyKind::Enum:
		Writer.WriteByte(*static_cast<const uint8*>(Value));
		return;
	case EPropertyKind::Int32:
		Writer.WriteInt32(*static_cast<const int32*>(Value));
		return;
	case EPropertyKind::Float:
		Writer.WriteFloat(*static_cast<const float*>(Value));
		return;
	case EPropertyKind::Name:
		Writer.WriteString(static_cast<const FName*>(Value)->ToString());
		return;
	case EPropertyKind::String:
		Writer.WriteString(*static_cast<const std::string*>(Value));
		return;
	case EPropertyKind::Vector:
		WriteVector(Writer, *static_cast<const FVector*>(Value));
		return;
	case EPropertyKind::IntVector:
	{
		const FIntVector& V = *static_cast<const FIntVector*>(Value);
		Writer.WriteInt32(V.X);
		Writer.WriteInt32(V.Y);
		Writer.WriteInt32(V.Z);
		return;
	}
	case EPropertyKind::Rotator:
	{
		const FRotator& R = *static_cast<const FRotator*>(Value);
		Writer.WriteFloat(R.Pitch);
		Writer.WriteFloat(R.Yaw);
		Writer.WriteFloat(R.Roll);
		return;
	}
	case EPropertyKind::LinearColor:
	{
		const FLinearColor& C = *static_cast<const FLinearColor*>(Value);
		Writer.WriteFloat(C.R);
		Writer.WriteFloat(C.G);
		Writer.WriteFloat(C.B);
		Writer.WriteFloat(C.A);
		return;
	}
	case EPropertyKind::Color:
	{
		const FColor& C = *static_cast<const FColor*>(Value);
		Writer.WriteByte(C.R);
		Writer.WriteByte(C.G);
		Writer.WriteByte(C.B);
		Writer.WriteByte(C.A);
		return;
	}
	case EPropertyKind::Struct:
	{
		const UScriptStruct* Struct = Type.Struct();
		// The two quantized vectors are picked out by identity before the general field walk,
		// which would send their fields unquantized. They take 12 bytes here and 6 in the branch
		// below.
		if (Struct == FVector_NetQuantize::StaticStruct())
		{
			// The void pointer goes back to the struct's real type first and only then to its
			// base, so that the compiler can apply any offset between the two.
			const FVector& V = *static_cast<const FVector*>(static_cast<const FVector_NetQuantize*>(Value));
			Writer.WriteInt32(ToWireWhole(Writer, V.X));
			Writer.WriteInt32(ToWireWhole(Writer, V.Y));
			Writer.WriteInt32(ToWireWhole(Writer, V.Z));
			return;
		}
		if (Struct == FVector_NetQuantizeNormal::StaticStruct())
		{
			const FVector& V = *static_cast<const FVector*>(static_cast<const FVector_NetQuantizeNormal*>(Value));
			const int16 X = QuantizeNormal(V.X);
			const int16 Y = QuantizeNormal(V.Y);
			const int16 Z = QuantizeNormal(V.Z);
			// The test uses the rounded numbers, not the original floats, because those are what
			// the receiver will check.
			if (!IsUnitNormal(X, Y, Z))
			{
				Writer.MarkUnsendable();
			}
			Writer.WriteUInt16(uint16(X));
			Writer.WriteUInt16(uint16(Y));
			Writer.WriteUInt16(uint16(Z));
			return;
		}
		if (Struct)
		{
			// Fields follow each other with no count or names between them, so both ends need the
			// same reflected fields in the same order. Fields that are not reflected do not
			// travel.
			for (const FProperty* Property : Struct->GetProperties())
			{
				WriteValue(Writer, *Property->Type, Property->ContainerPtrToValuePtr(Value), Objects);
			}
		}
		return;
	}
	case EPropertyKind::Object:
	case EPropertyKind::WeakObject:
	{
		UObject* Object = GetObjectValue(Type, Value);
		// Id 0 means no object. It is also sent for an object that is no longer valid, and
		// ReadValue turns it back into null.
		Writer.WriteUInt32(Objects && IsValid(Object) ? Objects->GetNetIdForObject(Object) : 0);
		return;
	}
	case EPropertyKind::Class:
	{
		const UClass* Class = GetClassValue(Value);
		Writer.WriteString(Class ? Class->GetPathName() : std::string());
		return;
	}
	case EPropertyKind::Array:
	{
		const int32 Num = Type.ArrayNum(Value);
		Writer.WriteUInt32(uint32(Num));
		// One scratch element serves the whole loop, as ArrayGet fills it anew for each index. An
		// int32 array holding 5 and 7 takes 12 bytes: the count 2, then the two values.
		FNetValue Element(*Type.Inner);
		for (int32 Index = 0; Index < Num; ++Index)
		{
			Type.ArrayGet(Value, Index, Element.Get());
			WriteValue(Writer, *Type.Inner, Element.Get(), Objects);
		}
		return;
	}
	case EPropertyKind::Map:
	// These kinds put nothing on the wire, and ReadValue consumes nothing for them, so the values
	// around them stay aligned.
	case EPropertyKind::MulticastDelegate:
		return;
	}
}

// Reads one value into Value, which must already be a constructed object of that type. False means
// the bytes do not hold such a value, and Value may then be partly overwritten, as with a struct
// whose third field fails after two were stored.
bool NetSerialize::ReadValue(FNetReader& Reader, const FPropertyType& Type, void* Value, const INetObjectMap* Objects)
{
	switch (Type.Kind)
	{
	case EPropertyKind::Bool:
	{
		uint8 Byte;
		// Only 0 and 1 are accepted, the two bytes WriteValue produces for a bool; a 2 is an error
		// rather than true.
		if (!Reader.ReadByte(Byte) || Byte > 1)
		{
			Reader.SetError();
			return false;
		}
		*static_cast<bool*>(Value) = Byte != 0;
		return true;
	}
	case EPropertyKind::Byte:
	case EPropertyKind::Enum:
		// Reflected enums have uint8 as their fixed underlying type: every byte is a value of them.
		return Reader.ReadByte(*static_cast<uint8*>(Value));
	case EPropertyKind::Int32:
		return Reader.ReadInt32(*static_cast<int32*>(Value));
	case EPropertyKind::Float:
		return ReadFiniteFloat(Reader, *static_cast<float*>(Value));
	case EPropertyKind::Name:
	{
		std::string Text;
		if (!Reader.ReadString(Text))
		{
			return false;
		}
		*static_cast<FName*>(Value) = FName(Text);
		return true;
	}
	case EPropertyKind::String:
		return Reader.ReadString(*static_cast<std::string*>(Value));
	case EPropertyKind::Vector:
		return ReadVector(Reader, *static_cast<FVector*>(Value));
	case EPropertyKind::IntVector:
	{
		FIntVector& V = *static_cast<FIntVector*>(Value);
		return Reader.ReadInt32(V.X) && Reader.ReadInt32(V.Y) && Reader.ReadInt32(V.Z);
	}
	case EPropertyKind::Rotator:
	{
		FRotator& R = *static_cast<FRotator*>(Value);
		return ReadFiniteFloat(Reader, R.Pitch) && ReadFiniteFloat(Reader, R.Yaw) && ReadFiniteFloat(Reader, R.Roll);
	}
	case EPropertyKind::LinearColor:
	{
		FLinearColor& C = *static_cast<FLinearColor*>(Value);
		return ReadFiniteFloat(Reader, C.R) && ReadFiniteFloat(Reader, C.G) && ReadFiniteFloat(Reader, C.B) && ReadFiniteFloat(Reader, C.A);
	}
	case EPropertyKind::Color:
	{
		FColor& C = *static_cast<FColor*>(Value);
		return Reader.ReadByte(C.R) && Reader.ReadByte(C.G) && Reader.ReadByte(C.B) && Reader.ReadByte(C.A);
	}
	case EPropertyKind::Struct:
	{
		const UScriptStruct* Struct = Type.Struct();
		if (Struct == FVector_NetQuantize::StaticStruct())
		{
			// Read into locals first, so a vector that is out of range never reaches the property.
			int32 X, Y, Z;
			if (!Reader.ReadInt32(X) || !Reader.ReadInt32(Y) || !Reader.ReadInt32(Z))
			{
				return false;
			}
			// Writers clamp to the world's range: anything beyond it did not come from one.
			const auto InRange = [](int32 Whole) { return Whole >= -MaxQuantizedWhole && Whole <= MaxQuantizedWhole; };
			if (!InRange(X) || !InRange(Y) || !InRange(Z))
			{
				Reader.SetError();
				return false;
			}
			*static_cast<FVector*>(static_cast<FVector_NetQuantize*>(Value)) = FVector(float(X), float(Y), float(Z));
			return true;
		}
		if (Struct == FVector_NetQuantizeNormal::StaticStruct())
		{
			uint16 X, Y, Z;
			if (!Reader.ReadUInt16(X) || !Reader.ReadUInt16(Y) || !Reader.ReadUInt16(Z))
			{
				return false;
			}
			// The casts bring the sign back: 65535 on the wire is -1 and 32769 is -32767.
			if (!IsUnitNormal(int16(X), int16(Y), int16(Z)))
			{
				Reader.SetError();
				return false;
			}
			*static_cast<FVector*>(static_cast<FVector_NetQuantizeNormal*>(Value)) =
				FVector(DequantizeNormal(int16(X)), DequantizeNormal(int16(Y)), DequantizeNormal(int16(Z)));
			return true;
		}
		if (Struct)
		{
			for (const FProperty* Property : Struct->GetProperties())
			{
				if (!ReadValue(Reader, *Property->Type, Property->ContainerPtrToValuePtr(Value), Objects))
				{
					return false;
				}
			}
		}
		return true;
	}
	case EPropertyKind::Object:
	case EPropertyKind::WeakObject:
	{
		uint32 NetId;
		if (!Reader.ReadUInt32(NetId))
		{
			return false;
		}
		// An unknown id gives null and not an error. Its 4 bytes are already consumed, so the
		// values after it can still be read.
		UObject* Object = NetId != 0 && Objects ? Objects->GetObjectForNetId(NetId) : nullptr;
		// An id of an object of another class must not land in a typed reference.
		const UClass* Base = Type.PropertyClass();
		SetObjectValue(Type, Value, Object && (!Base || Object->IsA(Base)) ? Object : nullptr);
		return true;
	}
	case EPropertyKind::Class:
	{
		std::string Path;
		if (!Reader.ReadString(Path))
		{
			return false;
		}
		// A path that finds no class, or finds one outside the property's base class, likewise
		// reads as null while the message goes on.
		UClass* Class = Path.empty() ? nullptr : FReflectionRegistry::Get().FindClass(Path);
		const UClass* Base = Type.PropertyClass();
		SetClassValue(Value, Class && (!Base || Class->IsChildOf(Base)) ? Class : nullptr);
		return true;
	}
	case EPropertyKind::Array:
	{
		uint32 Num;
		if (!Reader.ReadUInt32(Num))
		{
			return false;
		}
		// The check comes before ArrayResize: a count of 1000 with 12 bytes left is refused
		// without allocating.
		if (Num > MaxArrayNum || Num > Reader.Remaining())
		{
			// Every element takes at least a byte except empty structs and maps, which no array of
			// a replicated property holds; the cap keeps a bad count from allocating without end.
			Reader.SetError();
			return false;
		}
		// The array takes its full length before any element is read, so a failure halfway leaves
		// it resized with only the first elements filled in.
		Type.ArrayResize(Value, int32(Num));
		for (uint32 Index = 0; Index < Num; ++Index)
		{
			// A fresh element each time: what does not travel (a map, a struct's unreflected fields)
			// starts at its default instead of the previous element's value.
			FNetValue Element(*Type.Inner);
			if (!ReadValue(Reader, *Type.Inner, Element.Get(), Objects))
			{
				return false;
			}
			Type.ArraySet(Value, int32(Index), Element.Get());
		}
		return true;
	}
	case EPropertyKind::Map:
	case EPropertyKind::MulticastDelegate:
		return true;
	}
	// Each case above returns, so this is reached only when Kind holds none of the listed values.
	// A newly added kind needs a case here and in WriteValue.
	Reader.SetError();
	return false;
}

// Holds a single value of a type known only at run time. The type is kept by pointer, so it must
// outlive this object, whose destructor still needs it.
FNetValue::FNetValue(const FPropertyType& InType) : Type(&InType)
{
	// A type of size 0 still gets one byte. The alignment is passed explicitly, and the matching
	// delete must pass the same one.
	Storage = ::operator new(Type->Size ? Type->Size : 1, std::align_val_t(Type->Align));
	Type->Construct(Storage);
}

FNetValue::~FNetValue()
{
	// Storage is null after a move, when another FNetValue owns the value and will destroy it.
	if (Storage)
	{
		Type->Destruct(Storage);
		::operator delete(Storage, std::align_val_t(Type->Align));
	}
}

// Takes over the storage without touching the value in it, so pointers to the value stay good.
// Clearing the source's pointer prevents a second destruction.
FNetValue::FNetValue(FNetValue&& Other) noexcept : Type(Other.Type), Storage(Other.Storage)
{
	Other.Storage = nullptr;
}
