#pragma once
// Asking the person at the terminal a one-key question.

// Shows [prompt] on the controlling terminal (or on standard input and
// output when that is the terminal in use) and waits for one of the keys
// in [keys] (lower-case letters; upper case counts the same), which it
// returns in lower case. Other keys are ignored. Returns 0 at end of input,
// on a hang-up or Ctrl-D, AskInterrupted on Ctrl-C, and -1 when there is no
// terminal to ask.
constexpr int AskInterrupted = -2;
int plat_ask_key(const char* prompt, const char* keys);
