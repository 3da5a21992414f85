/*
 * Registers UDataAsset as a native class; its builder lambda adds nothing.
 */
#include "DataAsset.h"

IMPLEMENT_CLASS(UDataAsset, "DataAsset", "/Script/Engine", CLASS_Native, [](TClassBuilder<UDataAsset>&) {})
