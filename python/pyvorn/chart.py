"""Charts drawn as text: bar charts, histograms, sparklines and status matrices."""
from ._native import (
    CHART_STYLES,
    BarChart,
    ChartBar,
    ChartState,
    Histogram,
    Sparkline,
    StatusMatrix,
    chart_format,
)

__all__ = [
    "BarChart", "CHART_STYLES", "ChartBar", "ChartState", "Histogram", "Sparkline", "StatusMatrix", "chart_format",
]
