// The built-in tunes: the shop and intro jingle (two tables) and the game
// tune played during rounds. Each entry is (frequency in Hz, duration in ms);
// frequency 0 is a rest.
#include <iterator>

#include "sound/music.h"

const Note JingleA[JingleLength] = {
    {392, 160}, {440, 160}, {493, 160}, {523, 320}, {0, 320}, {329, 320},
    {0, 320},   {349, 320}, {370, 160}, {392, 160}, {0, 160},
};

const Note JingleB[JingleLength] = {
    {392, 160}, {440, 160}, {493, 160}, {523, 320}, {0, 960}, {392, 160},
    {466, 224}, {0, 96},    {493, 224}, {0, 96},    {523, 160},
};

// Equal-tempered pitches rounded to whole hertz.
namespace {
constexpr uint16_t D3 = 147, E3 = 165, F3 = 175, G3 = 196, A3 = 220, B3 = 247;
constexpr uint16_t C4 = 262, D4 = 294, E4 = 330, F4 = 349, G4 = 392, A4 = 440;
constexpr uint16_t Bb4 = 466, B4 = 494;
constexpr uint16_t C5 = 523, D5 = 587, E5 = 659, F5 = 698, G5 = 784, A5 = 880;
constexpr uint16_t Bb5 = 932, B5 = 988, C6 = 1047;
}  // namespace

// The game tune: C major, a quarter note of 480 ms, one bar of 4/4 a line.
// A sounding note takes four fifths of its time and a short rest the last
// fifth, so repeated pitches stay separate; SL and EL are slurred into the
// next note. The closing phrases speed up (an eighth of 220 ms, then 200 ms)
// before the long pause after which the round loop starts the tune again.
#define T(p) {p, 48}, {0, 12}    // thirty-second
#define S(p) {p, 96}, {0, 24}    // sixteenth
#define E(p) {p, 192}, {0, 48}   // eighth
#define D(p) {p, 288}, {0, 72}   // dotted eighth
#define Q(p) {p, 384}, {0, 96}   // quarter
#define SL(p) {p, 120}           // sixteenth, slurred
#define EL(p) {p, 240}           // eighth, slurred
#define R16 {0, 120}
#define R8 {0, 240}
#define F(p) {p, 176}, {0, 44}   // eighth, faster
#define FF(p) {p, 160}, {0, 40}  // eighth, fastest

constexpr Note GameTune[] = {
    // Fanfare pickup
    R16, T(A5), T(B5), E(C6), S(C6), S(C6), E(C6),
    // Main theme
    Q(G5), E(E5), E(C5), E(D5), E(E5), E(F5), SL(E5), S(D5),
    E(E5), E(C5), E(G4), E(C5), SL(D5), SL(E5), E(F5), E(E5), E(D5),
    Q(A5), E(F5), E(A5), E(G5), E(F5), E(E5), SL(D5), S(C5),
    D(E5), S(C5), E(D5), E(B4), Q(C5), E(G4), SL(A4), S(B4),
    Q(G5), E(E5), E(C5), E(D5), S(E5), S(E5), E(F5), E(G5),
    E(A5), E(G5), E(F5), E(E5), SL(F5), SL(E5), E(D5), E(C5), E(D5),
    Q(E5), SL(C5), SL(D5), E(E5), E(D5), E(B4), E(G4), E(B4),
    E(C5), E(E5), E(G5), E(C6), Q(C6), R8, E(E5),
    // Second theme, A minor
    E(A4), E(C5), E(E5), E(A5), D(G5), S(F5), E(E5), SL(D5), S(C5),
    E(E5), SL(F5), SL(E5), E(D5), E(C5), Q(B4), SL(G4), S(A4), E(B4),
    E(C5), E(E5), E(A5), E(C6), D(B5), S(A5), SL(G5), SL(F5), E(E5),
    Q(F5), SL(D5), S(E5), E(F5), Q(E5), R8, E(E5),
    E(A4), E(C5), E(E5), E(A5), D(G5), S(F5), S(E5), S(F5), E(D5),
    E(C5), SL(D5), SL(C5), E(B4), E(A4), Q(G4), E(B4), E(D5),
    E(C5), E(A4), E(E5), E(C5), E(A5), E(E5), SL(C6), S(B5), E(A5),
    S(B5), S(A5), S(G5), S(F5), E(E5), E(B4), Q(A4), E(E3), E(A3),
    // Bridge: bass and chord tones in turn
    E(F3), E(F4), E(C4), E(F4), SL(A4), SL(Bb4), E(C5), E(A4), E(F4),
    E(G3), E(G4), E(D3), E(G4), SL(Bb4), SL(C5), E(D5), E(Bb4), E(G4),
    E(A3), E(A4), E(E4), E(A4), SL(C5), SL(D5), E(E5), E(C5), E(A4),
    E(B3), E(G4), E(D4), E(G4), SL(B4), SL(C5), E(D5), E(G5), E(F5),
    Q(E5), E(C5), E(E5), Q(F5), E(A5), SL(G5), S(F5),
    D(G5), S(F5), SL(E5), S(F5), E(D5), D(Bb5), S(A5), E(G5), E(F5),
    Q(E5), E(D5), E(C5), SL(D5), SL(E5), SL(F5), SL(G5), E(A5), E(B5),
    Q(G5), E(F5), E(D5), R16, T(A5), T(B5), E(C6), S(C6), S(C6), E(C6),
    // Main theme again, then running variations
    Q(G5), S(E5), S(D5), E(C5), E(D5), E(E5), E(F5), E(D5),
    E(E5), E(C5), SL(G4), S(A4), E(C5), SL(D5), SL(E5), E(F5), E(E5), E(D5),
    Q(A5), E(F5), E(A5), E(G5), E(F5), E(E5), SL(D5), S(C5),
    D(E5), S(C5), E(D5), E(B4), Q(C5), E(G4), SL(B4), S(D5),
    E(C5), S(E5), S(G5), E(C6), E(G5), E(A5), S(G5), S(F5), E(E5), E(C5),
    E(D5), S(F5), S(A5), E(C6), E(A5), E(Bb5), S(A5), S(G5), E(F5), E(D5),
    E(E5), S(G5), S(C6), E(B5), E(G5), SL(A5), S(G5), E(F5), E(D5), E(B4),
    Q(C5), E(G4), E(E4), Q(C4), R8, E(G4),
    // Climb to the close
    E(C4), E(E4), E(G4), E(C5), E(E4), E(G4), SL(C5), SL(D5), S(E5), S(D5),
    E(F4), E(A4), E(C5), E(F5), E(A4), E(C5), S(F5), S(G5), S(A5), S(B5),
    E(G4), E(B4), E(D5), E(G5), E(B4), E(D5), SL(G5), SL(A5), E(B5),
    Q(C6), E(B5), E(A5), Q(G5), Q(D5),
    R8,
    // Faster
    F(G5), F(G5), F(E5), F(C5), F(D5), F(E5), F(F5), F(D5),
    F(E5), F(C5), F(G4), F(C5), F(D5), F(E5), F(F5), F(E5),
    F(A5), F(A5), F(F5), F(A5), F(G5), F(F5), F(E5), F(D5),
    F(E5), F(C5), F(D5), F(B4), F(C5), F(G4), F(A4), F(B4),
    // Fastest, and the pause before the next time round
    FF(C5), FF(E5), FF(G5), FF(C6), FF(B5), FF(G5), FF(A5), FF(F5),
    FF(D5), FF(D5), FF(C6), {0, 4000},
};

#undef T
#undef S
#undef E
#undef D
#undef Q
#undef SL
#undef EL
#undef R16
#undef R8
#undef F
#undef FF

static_assert(std::size(GameTune) == GameTuneLength);
