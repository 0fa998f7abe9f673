"""The live-region coordinator: several live regions and ordinary printed lines
on one terminal, all through one writer."""
from .._native import LiveCoordinator, LiveCoordinatorError, RegionId

__all__ = ["LiveCoordinator", "LiveCoordinatorError", "RegionId"]
