#pragma once

#include "EngineMinimal.h"

#include <new>

/// Memory for one value of a reflected type, constructed and destroyed with it.
class FScratchValue
{
public:
	explicit FScratchValue(const FPropertyType& InType) : Type(InType)
	{
		Memory = ::operator new(Type.Size, std::align_val_t(Type.Align));
		Type.Construct(Memory);
	}
	~FScratchValue()
	{
		Type.Destruct(Memory);
		::operator delete(Memory, std::align_val_t(Type.Align));
	}
	FScratchValue(const FScratchValue&) = delete;
	FScratchValue& operator=(const FScratchValue&) = delete;
	void* Get() const { return Memory; }

private:
	const FPropertyType& Type;
	void* Memory;
};
