// Filled in with the layer.
