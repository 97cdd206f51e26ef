// Where an output name leads, found once: links followed to the file at their
// end, and the move into place made through what was found, not through the
// name again.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "platform/Files.hpp"
#include "support/Process.hpp"

#ifndef _WIN32
namespace {
// Writes Text to an open file, all of it.
void WriteAll(Platform::FileHandle File, const std::string& Text) {
  ASSERT_EQ(static_cast<std::int64_t>(Text.size()),
            Platform::Write(File, Text.data(), Text.size()));
}
} // namespace

// A chain of links leads to the file at its end; a loop of links, a directory
// and a missing directory lead nowhere.
TEST(FindOutputPlace, FollowsLinksToTheFileAtTheirEnd) {
  ScopedTempDir Dir;
  std::filesystem::create_directory(Dir.File("sub"));
  WriteFileBytes(Dir.File("sub/real.dvi"), Bytes(10, 1));
  ASSERT_TRUE(MakeSymlink("sub/real.dvi", Dir.File("one.dvi")));
  ASSERT_TRUE(MakeSymlink(Dir.File("one.dvi"), Dir.File("two.dvi")));
  ASSERT_TRUE(MakeSymlink("../two.dvi", Dir.File("sub/three.dvi")));
  ASSERT_TRUE(MakeSymlink("loop.dvi", Dir.File("loop.dvi")));
  ASSERT_TRUE(MakeSymlink("sub/new.dvi", Dir.File("dangling.dvi")));
  for (const char* Name : {"sub/real.dvi", "one.dvi", "two.dvi", "sub/three.dvi"}) {
    SCOPED_TRACE(Name);
    Platform::OutputPlace Place;
    ASSERT_EQ(Platform::PlaceResult::Found, Platform::FindOutputPlace(Dir.File(Name), Place));
    EXPECT_EQ(Platform::OutputPlace::Kind::Regular, Place.What);
    EXPECT_EQ("real.dvi", Place.Leaf);
    Platform::ClosePlace(Place);
  }
  Platform::OutputPlace Dangling;
  ASSERT_EQ(Platform::PlaceResult::Found,
            Platform::FindOutputPlace(Dir.File("dangling.dvi"), Dangling));
  EXPECT_EQ(Platform::OutputPlace::Kind::Missing, Dangling.What);
  EXPECT_EQ("new.dvi", Dangling.Leaf);
  Platform::ClosePlace(Dangling);
  for (const char* Name : {"loop.dvi", "sub", "missing/out.dvi", "sub/"}) {
    SCOPED_TRACE(Name);
    Platform::OutputPlace Place;
    EXPECT_EQ(Platform::PlaceResult::Failed, Platform::FindOutputPlace(Dir.File(Name), Place));
  }
}

// The name turned into a link to another file after the last check: the move
// replaces the link itself, and the file it leads to keeps its bytes.
TEST(MoveIntoPlace, ReplacesWhatStandsAtTheNameNotWhereItLeads) {
  ScopedTempDir Dir;
  const std::string Out = Dir.File("out.dvi");
  WriteFileBytes(Out, Bytes(10, 1));
  WriteFileBytes(Dir.File("victim.dvi"), Bytes(20, 2));
  Platform::OutputPlace Place;
  ASSERT_EQ(Platform::PlaceResult::Found, Platform::FindOutputPlace(Out, Place));
  std::string Temporary;
  const Platform::FileHandle File = Platform::CreateTemporary(Place, Temporary);
  ASSERT_NE(Platform::NoFile, File);
  WriteAll(File, "new");
  EXPECT_TRUE(Platform::Close(File));
  EXPECT_TRUE(Platform::StillInPlace(Place));
  std::filesystem::remove(Out);
  ASSERT_TRUE(MakeSymlink(Dir.File("victim.dvi"), Out));
  EXPECT_FALSE(Platform::StillInPlace(Place));
  EXPECT_TRUE(Platform::MoveIntoPlace(Place, Temporary));
  Platform::ClosePlace(Place);
  EXPECT_FALSE(std::filesystem::is_symlink(Out));
  EXPECT_EQ((Bytes{'n', 'e', 'w'}), ReadFileBytes(Out));
  EXPECT_EQ(Bytes(20, 2), ReadFileBytes(Dir.File("victim.dvi")));
}
#endif
