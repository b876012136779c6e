// A lobby with sessions that keep what the server showed them, as text,
// for the lobby's tests and its fuzz target. No match is ever started:
// the lobby's limit on matches is 0 unless a test sets it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "server/lobby.h"

namespace lobbytest {

struct Screen : server::Session {
  stream::Page Page = stream::BlankPage();
  int Shown = 0;
  bool Closed = false;
  std::string Last;  // the line it was closed with

  void Show(const stream::Page& page, const std::vector<stream::Tone>&, uint32_t) override {
    Page = page;
    ++Shown;
  }
  void Close(std::string_view line) override {
    Closed = true;
    Last = std::string(line);
  }
  // The page's 25 lines as text (code-page-437 bytes).
  std::string Text() const {
    std::string text;
    for (int i = 0; i < stream::PageCells; ++i) {
      text.push_back(static_cast<char>(Page.Cells[2 * i]));
      if (i % stream::PageColumns == stream::PageColumns - 1) text.push_back('\n');
    }
    return text;
  }
  bool Says(const std::string& words) const { return Text().find(words) != std::string::npos; }
};

inline server::Limits NoMatches() {
  server::Limits limits;
  limits.MaxMatches = 0;
  return limits;
}

struct LobbyFixture {
  server::Limits Bounds = NoMatches();
  std::unique_ptr<server::Lobby> Hall = std::make_unique<server::Lobby>(Bounds, nullptr);
  std::vector<std::unique_ptr<Screen>> Screens;

  // A new person at the lobby; nullptr when refused (why says the line).
  Screen* Arrive(const std::string& fingerprint = "", const std::string& address = "10.0.0.1",
                 std::string* why = nullptr, const std::string& door = "test") {
    auto screen = std::make_unique<Screen>();
    std::string refusal;
    if (!Hall->Arrive(*screen, {fingerprint, address, door}, refusal)) {
      if (why != nullptr) *why = refusal;
      return nullptr;
    }
    Screens.push_back(std::move(screen));
    return Screens.back().get();
  }
  void Keys(Screen* screen, const std::string& keys) { Hall->Keys(*screen, keys); }
};

}  // namespace lobbytest
