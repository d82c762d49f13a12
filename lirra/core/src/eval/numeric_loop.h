// The unboxed run of number-only @while loops in function bodies (see numeric_loop.cpp).
#pragma once

#include "eval/evaluator.h"

namespace lirra::eval::numeric {

// Runs the loop when it only computes with numbers and booleans of local variables and every
// step can be reproduced exactly; true when it ran (the variables then hold what the ordinary
// walk would have left), false when nothing was changed and the ordinary walk is to run it.
bool run_numeric_while(Evaluator& ev, const ast::Statement::WhileRule& rule);

}  // namespace lirra::eval::numeric
