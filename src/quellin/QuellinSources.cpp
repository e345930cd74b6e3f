// Card handlers for independent, behavioural and controlled sources.
#include "quellin/QuellinHandlers.h"

namespace corvane {

void RegisterSourceHandlers(THandlerTable&) {}

} // namespace corvane
