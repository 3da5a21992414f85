#pragma once

#include "CoreMinimal.h"

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <string_view>

/// Builds one JSON object on one line, members in the order written. Floats print in their
/// shortest form that reads back to the same float; values that JSON cannot hold (NaN, infinities)
/// print as null.
class FJsonLine
{
public:
	FJsonLine() { Text += '{'; }

	FJsonLine& Key(std::string_view Name)
	{
		Separate();
		WriteString(Name);
		Text += ':';
		// The value follows without a comma.
		bAfterKey = true;
		return *this;
	}
	FJsonLine& Number(float Value) { Separate(); Text += std::isfinite(Value) ? fmt::format("{}", Value) : "null"; return *this; }
	FJsonLine& Number(double Value) { Separate(); Text += std::isfinite(Value) ? fmt::format("{}", Value) : "null"; return *this; }
	FJsonLine& Integer(int64 Value) { Separate(); Text += fmt::format("{}", Value); return *this; }
	FJsonLine& Bool(bool bValue) { Separate(); Text += bValue ? "true" : "false"; return *this; }
	FJsonLine& Null() { Separate(); Text += "null"; return *this; }
	FJsonLine& String(std::string_view Value) { Separate(); WriteString(Value); return *this; }
	FJsonLine& Vector(const FVector& V)
	{
		Separate();
		Text += '[';
		bFirst = true;
		Number(V.X).Number(V.Y).Number(V.Z);
		Text += ']';
		bFirst = false;
		return *this;
	}
	FJsonLine& BeginObject() { Separate(); Text += '{'; bFirst = true; return *this; }
	FJsonLine& EndObject() { Text += '}'; bFirst = false; return *this; }
	FJsonLine& BeginArray() { Separate(); Text += '['; bFirst = true; return *this; }
	FJsonLine& EndArray() { Text += ']'; bFirst = false; return *this; }

	/// The finished line, newline included.
	std::string Finish() const { return Text + "}\n"; }

private:
	void Separate()
	{
		if (bAfterKey)
		{
			bAfterKey = false;
		}
		else if (!bFirst)
		{
			Text += ',';
		}
		bFirst = false;
	}
	void WriteString(std::string_view Value)
	{
		Text += '"';
		for (const char C : Value)
		{
			switch (C)
			{
			case '"': Text += "\\\""; break;
			case '\\': Text += "\\\\"; break;
			case '\n': Text += "\\n"; break;
			case '\r': Text += "\\r"; break;
			case '\t': Text += "\\t"; break;
			default:
				if (static_cast<unsigned char>(C) < 0x20)
				{
					Text += fmt::format("\\u{:04x}", unsigned(static_cast<unsigned char>(C)));
				}
				else
				{
					Text += C;
				}
			}
		}
		Text += '"';
	}

	std::string Text;
	bool bFirst = true;
	bool bAfterKey = false;
};
