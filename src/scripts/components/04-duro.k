KESTO [
	Title: "Duro and VAV"
	Date: 18-Dec-2026
	Name: duro
	Version: 1.0.5.3.1
]
