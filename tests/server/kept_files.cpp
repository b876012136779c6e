// The kept games' files on the server's port: a public game's recording
// whole or by byte range (a resumed download), its asciicast made as it is
// sent and equal to the export's, and 404 for a room's game, an unknown id
// or a name no id can be. The answers are taken through the door's own
// request reader, a piece of the body at a time as a connection drains.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "net/door.h"
#include "record/record.h"
#include "server/archive.h"
#include "server/gamefiles.h"
#include "server/ratings.h"
#include "store/backends.h"

namespace {

// A recording as the recorder writes one: a seek point, frames, the index.
std::string MadeRecording() {
  record::Header header;
  header.ProgramVersion = "9.9.9";
  std::string file = record::EncodeHeader(header), plain;
  stream::Page page = stream::BlankPage();
  record::KeyPoint key;
  key.Ms = 100;
  key.Offset = file.size();
  stream::AppendMessage(plain, stream::MessageType::Mark, record::EncodeMark(key));
  stream::Frame frame = stream::DiffPages(page, page, true);
  frame.Ms = 100;
  stream::AppendMessage(plain, stream::MessageType::Frame, stream::EncodeFrame(frame));
  for (int i = 1; i < 300; ++i) {
    stream::Page next = page;
    next.Cells[2 * (i * 37 % stream::PageCells)] = static_cast<uint8_t>('A' + i % 26);
    frame = stream::DiffPages(page, next, false);
    frame.Ms = 100 + 40 * static_cast<uint32_t>(i);
    stream::AppendMessage(plain, stream::MessageType::Frame, stream::EncodeFrame(frame));
    page = next;
  }
  stream::Deflater zip;
  zip.Add(plain, file, stream::Flush::Finish);
  record::Index index;
  index.EndMs = frame.Ms;
  index.Keys.push_back(key);
  return file + record::EncodeIndex(index, file.size());
}

struct Answer {
  bool Taken = false;
  std::string Head, Body;
  int Status() const { return Head.size() > 12 ? std::stoi(Head.substr(9, 3)) : 0; }
  bool Says(const std::string& field) const { return Head.find("\r\n" + field + "\r\n") != std::string::npos; }
};

class KeptFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    Rated = server::Ratings::Open(Backend.Folder(), "", error);
    ASSERT_TRUE(Rated) << error;
    Kept = std::make_unique<server::Archive>(Backend.Folder(), *Rated);
    ASSERT_TRUE(Kept->Ready(error)) << error;
    Files = server::GameFiles(*Kept);
    // A recording of a few hundred frames, kept as two games: one public, one a room's.
    Bytes = MadeRecording();
    for (const char* id : {"pub-1", "room-1"}) {
      store::KeptGame game;
      game.id = id;
      game.kind = std::string(id) == "pub-1" ? "quick" : "room";
      game.open = game.kind == "quick";
      game.keys[0] = "SHA256:ann";
      game.keys[1] = "SHA256:bo";
      game.names[0] = "Annie";
      game.names[1] = "Bojan";
      game.started = 1800000000;
      game.file = "games/" + game.id + ".rec";
      {
        std::lock_guard<std::mutex> hold(Rated->StoreLock());
        ASSERT_TRUE(Rated->Store().KeepGame(game));
      }
      std::ofstream(Backend.Folder() + "/games/" + game.id + ".rec", std::ios::binary) << Bytes;
    }
  }

  // The answer to a GET of target with the given extra header lines.
  Answer Get(const std::string& target, const std::string& fields = "") {
    net::http::Parser parser;
    EXPECT_EQ(parser.Feed("GET " + target + " HTTP/1.1\r\nHost: localhost\r\n" + fields + "\r\n"),
              net::http::Progress::Done);
    Answer answer;
    std::string out;
    std::unique_ptr<net::Body> body;
    answer.Taken = (*Files)(parser.Head(), out, body);
    const size_t end = out.find("\r\n\r\n");
    answer.Head = out.substr(0, end + 2);
    answer.Body = end == std::string::npos ? "" : out.substr(end + 4);
    // Small pieces, as a slow connection drains.
    while (body != nullptr && body->More(answer.Body, 1000)) {
    }
    return answer;
  }

  storetest::Backend Backend{storetest::Kind::Sqlite};
  std::unique_ptr<server::Ratings> Rated;
  std::unique_ptr<server::Archive> Kept;
  std::shared_ptr<const net::Fetch> Files;
  std::string Bytes;
};

TEST_F(KeptFiles, TheRecordingWholeAndByRange) {
  ASSERT_GT(Bytes.size(), 100u);
  const std::string size = std::to_string(Bytes.size());
  const Answer whole = Get("/games/pub-1.rec");
  EXPECT_EQ(whole.Status(), 200);
  EXPECT_TRUE(whole.Says("Content-Length: " + size)) << whole.Head;
  EXPECT_TRUE(whole.Says("Accept-Ranges: bytes")) << whole.Head;
  EXPECT_TRUE(whole.Says("Content-Disposition: attachment; filename=\"pub-1.rec\"")) << whole.Head;
  EXPECT_EQ(whole.Body, Bytes);
  struct Case {
    std::string Range;
    int Status;
    size_t First, Last;  // of the body, inclusive
  };
  const size_t n = Bytes.size();
  const Case cases[] = {
      {"bytes=10-", 206, 10, n - 1},
      {"bytes=0-0", 206, 0, 0},
      {"bytes=5-19", 206, 5, 19},
      {"bytes=5-999999999", 206, 5, n - 1},
      {"bytes=-30", 206, n - 30, n - 1},
      {"bytes=-999999999", 206, 0, n - 1},
      {"bytes=" + std::to_string(n) + "-", 416, 0, 0},
      {"bytes=-0", 416, 0, 0},
      {"bytes=7-3", 200, 0, n - 1},      // malformed: the whole
      {"bytes=1-2,5-6", 200, 0, n - 1},  // several: the whole
      {"lines=1-2", 200, 0, n - 1},
  };
  for (const Case& c : cases) {
    const Answer a = Get("/games/pub-1.rec", "Range: " + c.Range + "\r\n");
    EXPECT_EQ(a.Status(), c.Status) << c.Range;
    if (c.Status == 416) {
      EXPECT_TRUE(a.Says("Content-Range: bytes */" + size)) << a.Head;
      continue;
    }
    EXPECT_EQ(a.Body, Bytes.substr(c.First, c.Last - c.First + 1)) << c.Range;
    if (c.Status == 206) {
      EXPECT_TRUE(a.Says("Content-Range: bytes " + std::to_string(c.First) + "-" + std::to_string(c.Last) + "/" + size))
          << a.Head;
    }
  }
}

TEST_F(KeptFiles, TheCastIsTheExports) {
  const Answer cast = Get("/games/pub-1.cast?x=1");
  EXPECT_EQ(cast.Status(), 200);
  EXPECT_TRUE(cast.Says("Content-Type: application/x-asciicast")) << cast.Head;
  EXPECT_EQ(cast.Head.find("Content-Length"), std::string::npos) << "its length is known only at its end";
  record::Reader reader;
  std::string expected, error;
  ASSERT_TRUE(reader.Open(Bytes, error)) << error;
  ASSERT_TRUE(record::CastText(reader, expected, error)) << error;
  EXPECT_EQ(cast.Body, expected);
}

TEST_F(KeptFiles, WhatIsNotAPublicKeptGameIsNotFound) {
  for (const char* target : {"/games/room-1.rec", "/games/room-1.cast", "/games/none.rec", "/games/../made.rec",
                             "/games/PUB-1.rec", "/games/pub-1", "/games/pub-1.txt", "/games/", "/games/.rec",
                             "/games/pub%2d1.rec", "/games/pub-1.rec/x"}) {
    const Answer a = Get(target);
    EXPECT_TRUE(a.Taken) << target;
    EXPECT_EQ(a.Status(), 404) << target;
  }
  EXPECT_FALSE(Get("/index.html").Taken) << "the page's own files are not the games'";
  EXPECT_FALSE(Get("/gamesx/pub-1.rec").Taken);
}

}  // namespace
