#pragma once
// The interactive console: prompt, read a complete input, evaluate it and
// show the result, until the input ends.

void console_loop();
