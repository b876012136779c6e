// Match engine: the shared Well and the piece catalogue, the players' falling
// pieces and the Well's drawing, round set-up, the round loop, who plays
// each side, locking and row clearing, and the game sequence with its visit
// to the shop (which the engine calls and which never calls back).
//
// Rows, columns and players are 1-based: Well[row][column] with row 1..37 and
// column 1..10, Players[1] and Players[2] (index 0 unused). For player p the
// opponent is 3 - p, the falling direction 3 - 2p and the home row 1 or 37.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/well.h"
#include "input/commands.h"
#include "input/keyboard.h"
#include "shop/shop.h"

// ---- Piece catalogue -----------------------------------------------------------
extern const uint8_t OrientationCount[PieceTypes + 1];     // 1..12
extern const uint8_t ShapeTable[MaskCount + 1][16];        // masks 1..31
extern OrientationNode* RingHeads[PieceTypes + 1];         // 1..12

void BuildRings();
void FreeRings();
uint8_t RandomPieceType(uint8_t set);

// ---- Players ---------------------------------------------------------------
// A player's keys are not the rules' business: they are the keyboard's
// (Bindings, input/keyboard.h), and reach the rules as commands.
// The features and Bucks (PieceSet, Preview, Speed, LowerEnabled, Bucks)
// are the part the shop sells to: Features, shop/shop.h.
struct PlayerRecord : FallingPiece, Features {
  int16_t LimitRow;
  int16_t FallInterval;  // ticks between gravity steps
  uint16_t LastFall;     // tick count at the last gravity step or spawn
  uint8_t LockCount;
  uint8_t ToppedOut;     // flag
  int16_t NextType;      // NoNextType: none drawn yet
  int16_t Lines;
  int8_t Direction;      // +1 player 1, -1 player 2
  int16_t HomeRow;       // 1 or 37
};

extern PlayerRecord Players[3];  // 1..2

// ---- Match state and settings -----------------------------------------------
struct MatchState {
  uint8_t Level;
  int16_t MinRows;
  int16_t LimitDistance;
  uint8_t LockDelay;
  int16_t DividerRow;
  uint8_t GameOver;
  uint8_t Winner;
  int16_t CurrentPlayer;
  KeyRecord CurrentKey;
};
extern MatchState Match;

// The three bytes of the settings file, in file order; held in memory for the
// whole run.
struct SettingsRecord {
  uint8_t MusicOn;      // game tune in rounds (needs SoundOn too)
  uint8_t SoundOn;      // effects, jingles, intro tones
  uint8_t MonitorMode;  // 1 colour, 0 monochrome
};
extern SettingsRecord Settings;

// ---- Who plays each side ------------------------------------------------------
// The keyboard plays a side unless a source sits there: a computer player or
// a remote player. A source is asked for its side's commands on every pass
// of a round and of the shop, and the keyboard's commands for that side go
// unused. With no source seated the game is the two-player game at one
// keyboard.
enum class PassKind : uint8_t { Round, Shop };
constexpr unsigned NoSeatCommand = 0xFFFFFFFF;
struct SeatSource {
  Commands (*Take)(int p, PassKind kind);
  // Ticks after `now` before Take could give a command of its own accord;
  // 0: at once; NoSeatCommand: only when outside input comes.
  unsigned (*TicksToCommand)(int p, uint16_t now);
  bool Computer;  // plays by itself: a game of computers alone runs on by itself
};
extern const SeatSource* Seats[3];  // nullptr: the keyboard plays that side
// The source playing side p: the seated one, or the keyboard's seat.
const SeatSource& SeatAt(int p);
// One pass: at most one waiting key for the keyboard's sides (a key in a
// game of computers alone stops it, GameAbandoned; in a round of any other
// game the pause key pauses it, and the pass is Paused), then every side's
// seat asked for its commands.
PassCommands TakePass(PassKind kind);
// The same for the shop, with what the shop needs to know of the pass.
ShopPass TakeShopPass();
// Pieces each side has been given since the program started, so a source
// can tell a new piece from the one it was steering.
extern uint32_t PiecesSpawned[3];
bool ComputersOnly();
// Set when a person's key stops a game that computers alone play; the game
// then goes straight back to the main menu.
extern bool GameAbandoned;

// ---- Falling piece -----------------------------------------------------------
// The one fit test: every cell of the mask inside the grid and empty there.
bool PieceFits(const WellGrid& well, const uint8_t* mask, int column, int row);
bool MovePiece(int p, int dColumn, int dRow);
bool RotatePiece(int p);
// Writes the piece's cells into the grid as its type's code.
void StampPiece(WellGrid& well, const FallingPiece& piece);
// Where a new piece of the given type enters player p's half: its type's
// first orientation, the cells nearest the entry edge in the home row.
FallingPiece EntryPlace(int p, int16_t type);
void SpawnPiece(int p);
// A round's commands applied to a copy of a piece on a given grid, with no
// drawing and no lock, in the order the round applies them: what a remote
// player's client shows at once before the host's frame confirms it. Drop
// lands the piece where it would lock and ends there (false): what comes
// after a lock is the host's to say.
bool SteerPiece(const WellGrid& well, FallingPiece& piece, Commands commands, int direction, bool lowerEnabled);
// While a round's pieces fall (off between rounds and while it is paused):
// only then does a remote player's client steer its piece ahead of the host.
extern bool PiecesInPlay;

// ---- Drawing the Well and its pieces ------------------------------------------
// A Well position (row, column) is drawn two characters wide at screen column
// base + 2 x row, line lineBase + column; the Well itself uses base 1,
// lineBase 12. Drawing only writes the screen: the loops that take time
// keep the music going.
inline constexpr std::string_view SolidCell = "\xDB\xDB";
inline constexpr std::string_view BlankCell = "  ";

void DrawCell(int row, int column, int base, int lineBase, std::string_view text, uint8_t colour);
void DrawMask(const OrientationNode* orientation, int pieceType, int row, int column, int base,
              int lineBase, bool solid, bool clearEmpty);
void DrawPiece(const FallingPiece& piece);
void ErasePiece(const FallingPiece& piece);
void DrawDividerRow(int row);
void DrawWellRow(int row);
void DrawWell();

// ---- Round set-up ------------------------------------------------------------
extern const uint8_t BaseFallInterval[12];  // by Level 0..11
constexpr int FigureColour = 4;  // the panel's figures and feature letters
void SetUpRound();
void DrawFeatureLetters(int p);
void PlaceDivider(int row);

// ---- Round loop ---------------------------------------------------------------
void PlayRound();
bool RoundOver();
// The pause (engine/pause.cpp): with the round stopped where it stands and a
// notice over the Well, waits for pauseKey again (true: the round goes on,
// its timers moved on by the pause) or Q (false: GameAbandoned is set).
bool PauseRound(const KeyRecord& pauseKey);
// False where a pause would be unfair (a server's match between people, a
// rated one against the computer): the pause key then does nothing.
extern bool PauseAllowed;
// False while a remote player shares the screen: the notice is theirs too,
// and only the host's Q leaves, so it offers none.
extern bool PauseOffersQuit;
// Ticks that rounds have stood paused, all told, modulo 65536: a seat that
// keeps its own tick times moves them on by what this grew since it looked.
extern uint16_t RoundPausedTicks;

// ---- Locking, line clearing and the Divider push ------------------------------
void DropPiece(int p);
void ClearRows(int p);
// The whole Well drawn anew after a clear, the music served between rows.
void RedrawWell();
bool RowIsFull(const WellGrid& well, int row);
// Row operations keep the music going while they work on the game's Well;
// on any other grid (a planner's copy) they touch nothing else.
void CopyRow(WellGrid& well, int row, int delta);
void ClearRow(WellGrid& well, int row);
void CollapseRows(WellGrid& well, int row, int home, int step);
void PushField(WellGrid& well, int home, int far, int step);
// The clearing rule for the full row `row` of the half with home row `home`
// and falling direction d: the rows between it and home move one row away
// from home and lines goes up; once lines passes minRows the whole field
// and dividerRow move one row toward the opponent.
void RemoveFullRow(WellGrid& well, int row, int home, int d, int16_t& lines, int minRows,
                   int16_t& dividerRow);
void AddBucks(int p, int amount);  // stops at 255

// ---- Game sequence and round end ----------------------------------------------
extern const char* const Taunts[6];
// Both players' features, as the shop takes them.
extern const Shoppers PlayerShoppers;
// The shop between rounds: both players, their seats and the settings.
void VisitShop();
void PlayMatch();
void EndRound();
void EndGame();
void ShowRoundResult(bool endOfGame, int winner);
void RaiseLevel();
