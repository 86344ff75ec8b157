#pragma once

#include "catalogue/Catalogue.h"

// The forms' checks and skip rules, added to the questions the catalogue describes.
namespace catalogue {

Form withRules(Form form);
std::vector<OutputCategory> withRules(std::vector<OutputCategory> categories);

} // namespace catalogue
