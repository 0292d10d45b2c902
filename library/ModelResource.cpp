// The model table.
#include "library/ModelResource.h"
