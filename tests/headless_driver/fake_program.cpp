// A stand-in for the game, linked with the real brickduel-headless driver so
// the driver's reports, timing and endings can be checked end to end without
// depending on the game's screens. Each key is a command:
//   s tone 440 Hz   n tone off   d delay 100 ms   p poll until a key waits
//   r a random number below 100  t the tick counter  f look up DATA.TXT
//   w write out.txt   q exit with code 3 and a message
// and every key's code is echoed on the line below the previous one.
#include <cstdio>
#include <string>

#include "frontend/frontend.h"
#include "platform/platform.h"

namespace {

int line = 3;

void Show(const std::string& text) {
  plat::GotoXY(1, line);
  plat::Write(text);
  line = line % 25 + 1;
}

}  // namespace

void ProgramMain(const ProgramOptions&) {
  plat::TextColor(14);
  plat::TextBackground(1);
  plat::GotoXY(1, 1);
  plat::Write("fake program \xDB\x01");
  plat::TextColor(7);
  plat::TextBackground(0);
  while (true) {
    uint8_t key = plat::ReadKey();
    std::string text = "key " + std::to_string(key);
    if (key == 0) text += " " + std::to_string(plat::ReadKey());
    switch (key) {
      case 's': plat::Sound(440); break;
      case 'n': plat::NoSound(); break;
      case 'd': plat::Delay(100); break;
      case 'p': while (!plat::KeyPressed()) {} break;
      case 'r': text += " random " + std::to_string(plat::Random(100)); break;
      case 't': text += " ticks " + std::to_string(plat::TickCount()); break;
      case 'f': text += " found " + plat::FindFileNoCase("DATA.TXT"); break;
      case 'w':
        if (std::FILE* file = std::fopen("out.txt", "w")) {
          std::fputs("written\n", file);
          std::fclose(file);
        }
        break;
      case 'q': plat::Exit(3, "bye");
    }
    Show(text);
  }
}
