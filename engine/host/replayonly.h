// Set at start by a program that replays kept output and runs no report program (the print
// program): a run error then names no statement line, and every encoding the name table knows is
// taken without the Unicode mode.
#pragma once

extern bool g_replayonly;
