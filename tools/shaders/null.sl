/* null: does nothing, a placeholder where no shading is wanted (shadow and depth passes). */
surface null()
{
}
