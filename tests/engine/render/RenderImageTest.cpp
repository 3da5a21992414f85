/*
 * Writes small pictures as PNG files in the temp folder and reads them back. Success must keep the
 * pixels, and failure must return false with the path in the message.
 */
#include "RenderImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{
std::string TempPath(const char* Name)
{
	// The process id keeps test processes that run at the same time from sharing files.
	return (std::filesystem::temp_directory_path() / (std::string("trajectra_render_") + std::to_string(::getpid()) + "_" + Name)).string();
}
}

TEST(RenderImage, PngRoundTripKeepsEveryPixel)
{
	FImage Image(7, 5, FColor(1, 2, 3, 255));
	Image.At(0, 0) = FColor::Green;
	// The far corner with partial alpha would expose swapped dimensions or a dropped alpha
	// channel.
	Image.At(6, 4) = FColor(10, 20, 30, 128);
	const std::string Path = TempPath("roundtrip.png");
	std::string Error;
	ASSERT_TRUE(WritePng(Path, Image, Error)) << Error;
	EXPECT_FALSE(std::filesystem::exists(Path + ".part"));

	FImage Read;
	ASSERT_TRUE(ReadPng(Path, Read, Error)) << Error;
	EXPECT_EQ(Read.Width, 7);
	EXPECT_EQ(Read.Height, 5);
	EXPECT_EQ(Read.Pixels, Image.Pixels);
	std::filesystem::remove(Path);
}

TEST(RenderImage, BadFilesAreReportedByName)
{
	const std::string Garbage = TempPath("garbage.png");
	{
		// The inner scope closes the stream, so the bytes are on disk before ReadPng opens the
		// file.
		std::ofstream Out(Garbage, std::ios::binary);
		Out << "not a picture at all";
	}
	const std::string Truncated = TempPath("truncated.png");
	{
		FImage Image(64, 64, FColor::Red);
		std::string Error;
		ASSERT_TRUE(WritePng(Truncated, Image, Error)) << Error;
		// The signature and header chunk take 33 bytes, so this cut leaves them whole and loses
		// picture data.
		std::filesystem::resize_file(Truncated, 60);
	}
	const std::string Missing = TempPath("missing.png");
	for (const std::string& Path : {Garbage, Truncated, Missing})
	{
		SCOPED_TRACE(Path);
		FImage Read(2, 2, FColor::White);
		std::string Error;
		EXPECT_FALSE(ReadPng(Path, Read, Error));
		EXPECT_NE(Error.find(Path), std::string::npos) << Error;
		EXPECT_EQ(Read.Width, 2); // left as it was
	}
	std::filesystem::remove(Garbage);
	std::filesystem::remove(Truncated);
}

TEST(RenderImage, WritingIntoAMissingFolderFails)
{
	const std::string Path = TempPath("no_such_folder") + "/picture.png";
	std::string Error;
	EXPECT_FALSE(WritePng(Path, FImage(4, 4, FColor::Red), Error));
	EXPECT_NE(Error.find(Path), std::string::npos) << Error;
	EXPECT_FALSE(std::filesystem::exists(Path));
}
