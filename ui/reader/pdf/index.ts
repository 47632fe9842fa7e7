// What the readers, the Library and the other screens take from the PDF viewer.
export { openPdf, pdfPageText, type OpenedPdf, type PageTextCache } from '../../books/openPdf';
export { PdfViewer, type PdfViewerHandle, type PdfViewerProps } from './PdfViewer';
export { PdfThumbnail, drawThumbnail, type PdfThumbnailProps } from './PdfThumbnail';
export { clipToPage, mergeLineRects, type ScreenBox } from './textGeometry';
export { MAX_CANVAS_PIXELS, cappedCanvasSize } from '../../books/pixelCap';
export {
  clampZoom,
  MAX_ZOOM,
  MIN_ZOOM,
  readPdfView,
  readPdfZoom,
  toneFilter,
  writePdfView,
  writePdfZoom,
  type PageTone,
  type PdfView,
} from './viewPrefs';
export type { Fit } from './viewGeometry';
export { RegionCapture, type RegionCaptureProps } from './capture/RegionCapture';
export type { CaptureMode, CapturedRegion } from './capture/region';
export { captureRegionImage, EMPTY_REGION, regionAnchor, type RegionExcerpt } from './capture/captureRegion';
export { renderRegionPng } from './capture/renderRegionPng';
