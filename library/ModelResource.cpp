// The model table.
#include "library/ModelResource.h"

CModelResource::CModelResource() : CDBResource("Model") {}
