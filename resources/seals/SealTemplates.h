// What the resource library keldorimprt holds: text templates and seal pictures, by name.
#ifndef RESOURCES_SEALS_SEALTEMPLATES_H
#define RESOURCES_SEALS_SEALTEMPLATES_H

#include "SealArt.h"

#include <string>
#include <vector>

namespace lvseal {

struct TextTemplate {
    std::string name;
    std::string bytes;
};

// A picture resource: the colours of a seal (mask false) or its soft mask (mask true).
struct PictureTemplate {
    std::string name;
    int kind;
    Body body;
    bool mask;
};

std::vector<TextTemplate> TextTemplates();
std::vector<PictureTemplate> PictureTemplates();

} // namespace lvseal

#endif
