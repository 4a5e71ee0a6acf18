/*
 * Builds a map script of at least `targetBytes` bytes with CR LF line ends. It writes a globals
 * block of integer variables, then functions until the size is reached, then `main` and `config`.
 * All random choices come from `std::mt19937` seeded with `seed`, so the same size and seed always
 * give the same text.
 */
#include "script_generator.h"

#include <random>

namespace qf {

std::string generateMapScript(std::size_t targetBytes, unsigned seed) {
  std::mt19937 random(seed);
  std::string script;
  script.reserve(targetBytes + 4096);
  // The number of globals grows with the target size; 1,000,000 bytes gives 2000 + 500 = 2500
  // globals.
  const std::size_t globalCount = 2000 + targetBytes / 2000;
  script += "//===========================================================================\r\n";
  script += "// Generated map script\r\n";
  script += "globals\r\n";
  for (std::size_t i = 0; i < globalCount; ++i) {
    script += "    integer udg_value" + std::to_string(i) + " = " + std::to_string(random() % 100);
    script += "\r\n";
  }
  script += "    group udg_spare = CreateGroup()\r\n";
  script += "endglobals\r\n\r\n";

  std::size_t function = 0;
  // The size is checked only between functions, so the script overshoots the target by up to one
  // function.
  while (script.size() < targetBytes) {
    const std::string name = "Trig_Action_" + std::to_string(function);
    script += "//===========================================================================\r\n";
    script += "function " + name + " takes integer a, unit u returns integer\r\n";
    script += "    local integer i = 0  // loop counter\r\n";
    script += "    local string s = \"Value: \" + I2S(a) + \"\"\r\n";
    for (int line = 0; line < 8; ++line) {
      // Every referenced global is in range, because the index is taken modulo `globalCount`.
      const std::size_t global = random() % globalCount;
      script += "    set udg_value" + std::to_string(global) + " = udg_value" +
                std::to_string(global) + " + a * " + std::to_string(line) + "\r\n";
    }
    script += "    loop\r\n        exitwhen i > 10\r\n        set i = i + 1\r\n    endloop\r\n";
    // Each function calls an earlier one; every third is never called.
    if (function > 0 && function % 3 != 0) {
      std::size_t callee = random() % function;
      // Remainder 2 becomes remainder 1, so no function whose number leaves remainder 2 is ever a
      // callee. Callee 0 has remainder 0, so the decrement cannot wrap.
      if (callee % 3 == 2) --callee;
      script += "    call Trig_Action_" + std::to_string(callee) + "(a, u)\r\n";
    }
    script += "    call DisplayTextToPlayer(Player(0), 0, 0, \"done \" + \"here\")\r\n";
    script += "    return i\r\nendfunction\r\n\r\n";
    ++function;
  }
  script += "function main takes nothing returns nothing\r\n";
  // `main` calls only the functions numbered 1, 4, 7 and so on, so the remainder-2 functions stay
  // unreachable.
  for (std::size_t i = 1; i < function; i += 3)
    script += "    call Trig_Action_" + std::to_string(i) + "(1, null)\r\n";
  script += "endfunction\r\n\r\nfunction config takes nothing returns nothing\r\nendfunction\r\n";
  return script;
}

}  // namespace qf
