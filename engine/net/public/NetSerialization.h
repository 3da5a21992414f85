#pragma once

#include "EngineTypes.h"
#include "UObjectMinimal.h"

#include <string>
#include <string_view>
#include <vector>

/// Appends values to a byte buffer, little-endian.
class FNetWriter
{
public:
	void WriteByte(uint8 Value) { Buffer.push_back(Value); }
	void WriteUInt16(uint16 Value);
	void WriteUInt32(uint32 Value);
	void WriteInt32(int32 Value) { WriteUInt32(uint32(Value)); }
	/// The float's bits as they are; a NaN or an infinity marks the buffer unsendable.
	void WriteFloat(float Value);
	/// Length (uint32) then the bytes.
	void WriteString(std::string_view Value);
	/// The bytes as they are, without a length.
	void WriteBytes(const std::vector<uint8>& Bytes) { Buffer.insert(Buffer.end(), Bytes.begin(), Bytes.end()); }

	size_t Num() const { return Buffer.size(); }
	const std::vector<uint8>& GetBuffer() const { return Buffer; }
	std::vector<uint8> Release() { return std::move(Buffer); }
	void Reset() { Buffer.clear(); bUnsendable = false; }

	/// True when a value written since the last Reset is one that no receiver takes (a NaN, an
	/// infinity, a normal that is not of unit length): senders do not send such a buffer.
	bool HasUnsendable() const { return bUnsendable; }
	void MarkUnsendable() { bUnsendable = true; }

private:
	std::vector<uint8> Buffer;
	bool bUnsendable = false;
};

/// Reads values back from bytes that came from elsewhere. Every read is bounds-checked: a read past
/// the end fails, marks the reader as failed, and every later read fails too.
class FNetReader
{
public:
	FNetReader(const uint8* InData, size_t InNum) : Data(InData), Count(InNum) {}
	explicit FNetReader(const std::vector<uint8>& Bytes) : Data(Bytes.data()), Count(Bytes.size()) {}

	[[nodiscard]] bool ReadByte(uint8& Out);
	[[nodiscard]] bool ReadUInt16(uint16& Out);
	[[nodiscard]] bool ReadUInt32(uint32& Out);
	[[nodiscard]] bool ReadInt32(int32& Out);
	[[nodiscard]] bool ReadFloat(float& Out);
	/// A string of at most the bytes that remain.
	[[nodiscard]] bool ReadString(std::string& Out);
	/// The next Num bytes where they lie (valid as long as the data read from); a reader over them
	/// reads a nested block.
	[[nodiscard]] bool ReadBytes(size_t Num, const uint8*& OutData);

	/// Marks the data as bad: later reads fail.
	void SetError() { bError = true; }
	bool IsError() const { return bError; }
	size_t Remaining() const { return bError ? 0 : Count - Position; }
	bool AtEnd() const { return !bError && Position == Count; }

private:
	bool Take(size_t Bytes, const uint8*& OutStart);

	const uint8* Data;
	size_t Count;
	size_t Position = 0;
	bool bError = false;
};

/// Maps objects to the ids they travel as on one connection, and back.
class INetObjectMap
{
public:
	virtual ~INetObjectMap() = default;
	/// The id Object travels as on this connection; 0 (null) when the other end does not know it.
	virtual uint32 GetNetIdForObject(const UObject* Object) const = 0;
	/// The object this end holds for NetId, or null.
	virtual UObject* GetObjectForNetId(uint32 NetId) const = 0;
};

/// Values of reflected types on the wire.
///
/// bool, byte and enum: one byte; int32 and float: four; names and strings: length and bytes;
/// FVector and FRotator: three floats; FLinearColor: four floats; FColor: four bytes; FIntVector:
/// three int32; structs: their reflected properties in order, except Vector_NetQuantize (three
/// int32 in whole units, rounded, within ±HALF_WORLD_MAX) and Vector_NetQuantizeNormal (three int16
/// over [-1, 1], a unit vector); object references: the net id of the object or 0; class
/// references: the class path or an empty string; arrays: a count and the elements. Maps do not
/// travel: they keep their value on the receiving end.
///
/// Only finite values travel: a float that is NaN or infinite, a whole-unit vector beyond the range
/// and a normal that is not of unit length do not decode.
namespace NetSerialize
{
/// Arrays longer than this do not decode.
inline constexpr uint32 MaxArrayNum = 1u << 16;
/// The largest magnitude of a Vector_NetQuantize component, whole units: the world's range. Larger
/// values are written clamped to it and do not decode.
inline constexpr int32 MaxQuantizedWhole = int32(HALF_WORLD_MAX);
/// How far from 1 the squared length of a decoded normal may be: each component is off by at most
/// half a step (1/65534), which moves the squared length by under 1e-4.
inline constexpr float NormalLengthSquaredTolerance = 1e-3f;

/// Writes the value at Value, of Type. Objects is null when no object can be named (all null). A
/// value that would not decode (not finite, or a normal that is not of unit length) marks the writer
/// unsendable.
void WriteValue(FNetWriter& Writer, const FPropertyType& Type, const void* Value, const INetObjectMap* Objects);
/// Reads a value of Type into Value (constructed). False, with Value partly written, when the bytes
/// do not hold one; object ids this end does not know, or objects not of the property's class,
/// read as null, and class paths that name no class of the property's base read as no class.
[[nodiscard]] bool ReadValue(FNetReader& Reader, const FPropertyType& Type, void* Value, const INetObjectMap* Objects);

/// Whole units, as a Vector_NetQuantize component travels (halves round up; NaN is 0).
int32 QuantizeWhole(float Value);
/// A Vector_NetQuantizeNormal component: clamped to [-1, 1], in 1/32767 steps.
int16 QuantizeNormal(float Value);
inline float DequantizeNormal(int16 Value) { return float(Value) / 32767.f; }
}

/// A value of a reflected type held in its own storage, constructed and destroyed with the type.
class FNetValue
{
public:
	explicit FNetValue(const FPropertyType& InType);
	~FNetValue();
	FNetValue(const FNetValue&) = delete;
	FNetValue& operator=(const FNetValue&) = delete;
	FNetValue(FNetValue&& Other) noexcept;
	FNetValue& operator=(FNetValue&&) = delete;

	void* Get() { return Storage; }
	const void* Get() const { return Storage; }
	const FPropertyType& GetType() const { return *Type; }

private:
	const FPropertyType* Type;
	void* Storage;
};
