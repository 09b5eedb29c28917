// Root opens any file whatever its mode. While this object exists the calling thread does without
// the capabilities that allow that, so a device node that users may not open is refused to it
// too, as it is to the ordinary user the program runs as. Other threads keep theirs.
#pragma once

namespace Frelk::Umockdev
{

class CNoFileAccessOverride
{
public:
    CNoFileAccessOverride();
    CNoFileAccessOverride(const CNoFileAccessOverride&) = delete;
    CNoFileAccessOverride& operator=(const CNoFileAccessOverride&) = delete;
    ~CNoFileAccessOverride();

private:
    bool m_dropped = false;
};

} // namespace Frelk::Umockdev
