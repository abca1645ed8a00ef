KESTO [
	Title: "Graphics"
	Date: 18-Dec-2026
	Name: graphics
	Version: 1.0.5.3.1
]
