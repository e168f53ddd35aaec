#include "stopwell/graceful_close.hpp"

// The bridge client is not part of the tool yet, so there is nothing to ask: the run goes
// straight on to the force stage.
void CloseGracefully(const Argument& /*argument*/)
{
}
