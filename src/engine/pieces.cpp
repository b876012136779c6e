// The piece catalogue: the twelve piece types, their 31 orientation masks,
// the orientation rings built from them at start-up, and the random choice of
// a new piece from a player's piece set.
//
// A mask is a 4 by 4 box: byte 4 x i + j is the cell at column offset i and
// row offset j from the box's origin, i.e. Well[row + j][column + i]. Below,
// each mask is written as its four column offsets (screen lines, top to
// bottom); within one, the characters are row offsets 0..3 left to right.
#include <string>

#include "engine/match.h"
#include "platform/platform.h"
#include "screen/textscreen.h"

namespace {

// Never constant-evaluable: a mask character other than 'X' or '.' stops
// the compilation of ShapeTable.
uint8_t BadMaskCharacter() { return 0xFF; }

constexpr uint8_t MaskCell(const char (&group)[5], int k) {
  return group[k] == 'X' ? 1 : group[k] == '.' ? 0 : BadMaskCharacter();
}

}  // namespace

#define MASK_GROUP(g) MaskCell(g, 0), MaskCell(g, 1), MaskCell(g, 2), MaskCell(g, 3)
#define MASK(a, b, c, d) {MASK_GROUP(a), MASK_GROUP(b), MASK_GROUP(c), MASK_GROUP(d)}

constinit const uint8_t ShapeTable[MaskCount + 1][16] = {
    {},                                      //    (masks are 1-based)
    MASK(".X..", ".X..", ".X..", ".X.."),    //  1 type 1
    MASK("....", "XXXX", "....", "...."),    //  2 type 1 head
    MASK(".X..", ".X..", ".XX.", "...."),    //  3 type 2
    MASK("..X.", "XXX.", "....", "...."),    //  4 type 2
    MASK("XX..", ".X..", ".X..", "...."),    //  5 type 2
    MASK("XXX.", "X...", "....", "...."),    //  6 type 2 head
    MASK("..X.", "..X.", ".XX.", "...."),    //  7 type 3
    MASK("....", ".XXX", "...X", "...."),    //  8 type 3
    MASK("..XX", "..X.", "..X.", "...."),    //  9 type 3
    MASK(".X..", ".XXX", "....", "...."),    // 10 type 3 head
    MASK("..X.", "..XX", "..X.", "...."),    // 11 type 4
    MASK("..X.", ".XXX", "....", "...."),    // 12 type 4
    MASK("..X.", ".XX.", "..X.", "...."),    // 13 type 4
    MASK("....", ".XXX", "..X.", "...."),    // 14 type 4 head
    MASK("..X.", ".XX.", ".X..", "...."),    // 15 type 5
    MASK("....", ".XX.", "..XX", "...."),    // 16 type 5 head
    MASK(".X..", ".XX.", "..X.", "...."),    // 17 type 6
    MASK("....", ".XX.", "XX..", "...."),    // 18 type 6 head
    MASK(".XX.", ".XX.", "....", "...."),    // 19 type 7 head
    MASK(".X..", "....", "....", "...."),    // 20 type 8 head
    MASK(".XX.", "....", "....", "...."),    // 21 type 9
    MASK(".X..", ".X..", "....", "...."),    // 22 type 9 head
    MASK(".XX.", ".X..", "....", "...."),    // 23 type 10
    MASK(".X..", ".XX.", "....", "...."),    // 24 type 10
    MASK("..X.", ".XX.", "....", "...."),    // 25 type 10
    MASK(".XX.", "..X.", "....", "...."),    // 26 type 10 head
    MASK(".X..", "XXX.", ".X..", "...."),    // 27 type 11 head
    MASK("X...", "XXX.", "X...", "...."),    // 28 type 12
    MASK(".X..", ".X..", "XXX.", "...."),    // 29 type 12
    MASK("..X.", "XXX.", "..X.", "...."),    // 30 type 12
    MASK("XXX.", ".X..", ".X..", "...."),    // 31 type 12 head
};

#undef MASK
#undef MASK_GROUP

const uint8_t OrientationCount[PieceTypes + 1] = {0, 2, 4, 4, 4, 2, 2, 1, 1, 2, 4, 1, 4};

OrientationNode* RingHeads[PieceTypes + 1];

// Each type's nodes are chained head-first along Forward (the head is the
// group's last mask), then the Backward links and the circle are closed.
void BuildRings() {
  int m = 1;
  for (int t = 1; t <= PieceTypes; ++t) {
    RingHeads[t] = nullptr;
    for (int k = 0; k < OrientationCount[t]; ++k) {
      OrientationNode* node = new OrientationNode{};
      for (int b = 0; b < 16; ++b) node->Mask[b] = ShapeTable[m][b];
      node->Forward = RingHeads[t];
      RingHeads[t] = node;
      ++m;
    }
    OrientationNode* last = RingHeads[t];
    for (OrientationNode* node = RingHeads[t]; node->Forward != nullptr; node = node->Forward) {
      node->Forward->Backward = node;
      last = node->Forward;
    }
    last->Forward = RingHeads[t];
    RingHeads[t]->Backward = last;
  }
}

void FreeRings() {
  for (int t = 1; t <= PieceTypes; ++t) {
    OrientationNode* head = RingHeads[t];
    if (head == nullptr) continue;
    OrientationNode* node = head->Forward;
    while (node != head) {
      OrientationNode* next = node->Forward;
      delete node;
      node = next;
    }
    delete head;
    RingHeads[t] = nullptr;
  }
}

namespace {

// The one internal consistency stop: shown on a cleared screen, then the
// process ends at once with exit code 0, skipping the normal shutdown.
[[noreturn]] void StopWithError14() {
  static constexpr std::string_view Message = "Please notify Quorvex software = ERROR 14";
  plat::ClrScr();
  WriteAt(29, 12, Message, 15, 0);
  plat::Exit(0, Message);
}

}  // namespace

uint8_t RandomPieceType(uint8_t set) {
  unsigned type = 0;
  switch (set) {
    case 0:
      type = plat::Random(9) + 1;
      break;
    case 1:
      type = plat::Random(7) + 1;
      break;
    case 2:
      type = plat::Random(10) + 1;
      if (type > 7) type += 2;
      break;
    default:
      break;
  }
  if (type < 1 || type > PieceTypes) StopWithError14();
  return static_cast<uint8_t>(type);
}
