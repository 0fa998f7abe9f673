"""Charts drawn as text: bar charts, histograms, sparklines, line charts, heatmaps, gauges, bullet charts,
KPI cards, status matrices and timelines."""
from ._native import (
    CHART_STYLES,
    Band,
    BarChart,
    BulletChart,
    ChartBar,
    ChartState,
    Gauge,
    Heatmap,
    Histogram,
    KpiCard,
    LineChart,
    Series,
    Sparkline,
    StatusMatrix,
    Timeline,
    TimelineSpan,
    chart_format,
)

__all__ = [
    "Band", "BarChart", "BulletChart", "CHART_STYLES", "ChartBar", "ChartState", "Gauge", "Heatmap", "Histogram",
    "KpiCard", "LineChart", "Series", "Sparkline", "StatusMatrix", "Timeline", "TimelineSpan", "chart_format",
]
