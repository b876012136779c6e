// Match engine: the shared Well and the piece catalogue, the players' falling
// pieces, round set-up, the round loop, locking and row clearing, and the
// game sequence.
//
// Rows, columns and players are 1-based: Well[row][column] with row 1..37 and
// column 1..10, Players[1] and Players[2] (index 0 unused). For player p the
// opponent is 3 - p, the falling direction 3 - 2p and the home row 1 or 37.
#pragma once

#include <cstdint>

#include "input/keyboard.h"

// ---- Well and piece catalogue ------------------------------------------------
constexpr int WellRows = 37;
constexpr int WellColumns = 10;
constexpr uint8_t EmptyCode = 0;
constexpr uint8_t DividerCode = 15;
constexpr int PieceTypes = 12;
constexpr int MaskCount = 31;

// Cell codes: 0 empty, 1..12 a locked cell of that piece type, 15 Divider.
extern uint8_t Well[WellRows + 1][WellColumns + 1];

// One orientation of a piece type. Mask byte 4 x i + j is the cell at column
// offset i and row offset j from the box's origin.
struct OrientationNode {
  uint8_t Mask[16];
  OrientationNode* Forward;   // a quarter turn clockwise on screen
  OrientationNode* Backward;  // a quarter turn counter-clockwise
};

extern const uint8_t OrientationCount[PieceTypes + 1];     // 1..12
extern const uint8_t ShapeTable[MaskCount + 1][16];        // masks 1..31
extern OrientationNode* RingHeads[PieceTypes + 1];         // 1..12

void BuildRings();
void FreeRings();
uint8_t RandomPieceType(uint8_t set);

// ---- Players ---------------------------------------------------------------
constexpr int16_t NoNextType = 13;
// The four values that place a piece in the Well.
struct FallingPiece {
  int16_t PieceType;             // 1..12
  OrientationNode* Orientation;  // current orientation
  int16_t Column;                // Well column of the mask box's origin
  int16_t Row;                   // Well row of the mask box's origin
};

struct PlayerRecord : FallingPiece {
  uint8_t PieceSet;      // 0..2
  uint8_t Preview;       // flag
  int8_t Speed;          // -2..+2
  uint8_t LowerEnabled;  // flag
  int16_t LimitRow;
  int16_t FallInterval;  // ticks between gravity steps
  uint16_t LastFall;     // tick count at the last gravity step or spawn
  uint8_t LockCount;
  uint8_t ToppedOut;     // flag
  int16_t NextType;      // NoNextType: none drawn yet
  int16_t Lines;
  uint8_t Bucks;
  int8_t Direction;      // +1 player 1, -1 player 2
  int16_t HomeRow;       // 1 or 37
  KeyRecord UpKey;
  KeyRecord DownKey;
  KeyRecord DropKey;
  KeyRecord LowerKey;
  KeyRecord RotateKey;
  KeyRecord Shopping1Key;
  KeyRecord Shopping2Key;
  KeyRecord Shopping3Key;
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

// ---- Falling piece -----------------------------------------------------------
bool PieceFits(const uint8_t* mask, int column, int row);
bool MovePiece(int p, int dColumn, int dRow);
bool RotatePiece(int p);
void StampPiece(int p);
void SpawnPiece(int p);

// ---- Round set-up ------------------------------------------------------------
extern const uint8_t BaseFallInterval[12];  // by Level 0..11
constexpr int FigureColour = 4;  // the panel's figures and feature letters
void SetUpRound();
void DrawFeatureLetters(int p);
void PlaceDivider(int row);

// ---- Round loop ---------------------------------------------------------------
void PlayRound();
bool RoundOver();

// ---- Locking, line clearing and the Divider push ------------------------------
void DropPiece(int p);
void ClearRows(int p);
bool RowIsFull(int row);
void CopyRow(int row, int delta);
void ClearRow(int row);
void CollapseRows(int row, int home, int step);
void PushField(int home, int far, int step);
void AddBucks(int p, int amount);  // stops at 255

// ---- Game sequence and round end ----------------------------------------------
extern const char* const Taunts[6];
void PlayMatch();
void EndRound();
void EndGame();
void ShowRoundResult(bool endOfGame, int winner);
void RaiseLevel();
