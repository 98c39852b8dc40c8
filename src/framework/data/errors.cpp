#include "errors.h"

namespace adv {

Error::~Error() = default;
Abort::~Abort() = default;
CodecError::~CodecError() = default;
ConnectionError::~ConnectionError() = default;

} // namespace adv
