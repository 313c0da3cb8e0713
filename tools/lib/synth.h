// A small synthesiser for the soundtrack: oscillators, filtered envelopes,
// drum voices and a stereo reverb, rendered at 44100 Hz and encoded as MP3.
#pragma once
#include <cstdint>
#include <vector>

enum Piece { PieceIntro = 0, PieceMain = 1, PieceEnd = 2, PieceCount = 3 };
const char* PieceFileName(Piece piece);          // "intro.mp3", "main.mp3", "end.mp3"

constexpr int sampleRate = 44100;
// Length of a piece in seconds (the quick form is a few seconds only).
double PieceSeconds(Piece piece, bool quick);
// Interleaved stereo samples, -1..1.
std::vector<float> RenderPiece(Piece piece, bool quick);
// The piece encoded at about 192 kbit/s; empty on an encoder failure.
std::vector<uint8_t> RenderPieceMp3(Piece piece, bool quick);
std::vector<uint8_t> EncodeMp3(const std::vector<float>& stereo);
