#pragma once

// Included before the check macro below, which would otherwise rewrite their declarations.
#include <fmt/format.h>

#include <cstddef>
#include <cstdint>

using uint8 = std::uint8_t;
using uint16 = std::uint16_t;
using uint32 = std::uint32_t;
using uint64 = std::uint64_t;
using int8 = std::int8_t;
using int16 = std::int16_t;
using int32 = std::int32_t;
using int64 = std::int64_t;

namespace Trajectra::Private
{
[[noreturn]] void CheckFailed(const char* Expr, const char* File, int Line);
bool EnsureFailed(const char* Expr, const char* File, int Line);
}

/// A programmer error: fatal in every build.
#define check(Expr) ((Expr) ? (void)0 : ::Trajectra::Private::CheckFailed(#Expr, __FILE__, __LINE__))

/// A recoverable programmer error: logged once per site; evaluates to Expr so that the caller can
/// fall back.
#define ensure(Expr) ((Expr) ? true : ::Trajectra::Private::EnsureFailed(#Expr, __FILE__, __LINE__))
