"""The extension layer: toolkits built on the rendering engine."""
